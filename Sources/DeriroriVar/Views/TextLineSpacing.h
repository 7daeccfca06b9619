#pragma once
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QTextDocument>
#include <QtQml/qqmlregistration.h>

// Extra space between the lines of a text editor's document (QML's TextEdit has no line
// height of its own): every block of the document gets `spacing` points between its lines,
// again after each change of the text. A change formats only the blocks it touched that lack
// the spacing, so text appended in their format costs no second layout.
class TextLineSpacing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
public:
    using QObject::QObject;

    [[nodiscard]] QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    [[nodiscard]] double spacing() const { return m_spacing; }
    void setSpacing(double spacing);

Q_SIGNALS:
    void documentChanged();
    void spacingChanged();

private:
    // The blocks from position to position + length (the whole document when length < 0).
    void apply(int position = 0, int length = -1);

    QPointer<QQuickTextDocument> m_document;
    QPointer<QTextDocument> m_text;
    double m_spacing = 0;
    bool m_applying = false;
};
