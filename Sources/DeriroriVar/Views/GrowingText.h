#pragma once
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <QTextDocument>
#include <QtQml/qqmlregistration.h>

// Shows a plain text in a text editor's document (QML's TextEdit) in place of its text
// property: a text that only grew gets its new end appended, so the editor lays out and draws
// again only the paragraph that grew, not the whole text; any other change sets the whole text.
// The first paragraph's format (its line spacing) carries over to a text set anew.
// "ab" -> "abc" appends "c"; "ab" -> "ax" sets "ax".
class GrowingText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    using QObject::QObject;

    [[nodiscard]] QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);

Q_SIGNALS:
    void documentChanged();
    void textChanged();

private:
    void show(const QString &was);

    QPointer<QQuickTextDocument> m_document;
    QPointer<QTextDocument> m_shown;
    QString m_text;
};
