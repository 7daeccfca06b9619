#pragma once
#include <QFont>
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
//
// While `splitting` (a reply still coming in), the text's last line at `width` in `font` stays
// out of the document: it is `tail`, for a one-line plain text item at (0, `tailY`) that ends
// at `tailEnd` and takes `tailHeight` with the document's spacing. A growing text then lays out
// that one line; the document gets a line appended only once the tail has filled it, and the
// lines it holds are the whole text's first lines, since lines break greedily. The editor's
// document plus the tail is the text; when splitting stops, the tail goes into the document.
class GrowingText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool splitting READ splitting WRITE setSplitting NOTIFY splittingChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QString tail READ tail NOTIFY tailChanged)
    Q_PROPERTY(double tailEnd READ tailEnd NOTIFY tailChanged)
    Q_PROPERTY(double tailY READ tailY NOTIFY tailPlaceChanged)
    Q_PROPERTY(double tailHeight READ tailHeight NOTIFY tailPlaceChanged)
public:
    using QObject::QObject;

    [[nodiscard]] QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] bool splitting() const { return m_splitting; }
    void setSplitting(bool splitting);
    [[nodiscard]] double width() const { return m_width; }
    void setWidth(double width);
    [[nodiscard]] QFont font() const { return m_font; }
    void setFont(const QFont &font);

    [[nodiscard]] QString tail() const { return m_tail; }
    [[nodiscard]] double tailEnd() const { return m_tailEnd; }
    [[nodiscard]] double tailY() const { return m_tailY; }
    [[nodiscard]] double tailHeight() const { return m_tailHeight; }

Q_SIGNALS:
    void documentChanged();
    void textChanged();
    void splittingChanged();
    void widthChanged();
    void fontChanged();
    void tailChanged();
    void tailPlaceChanged();

private:
    // The last line of a text as the document would lay it out: where it starts, where it
    // ends, and its heights before spacing (the line's step and its bottom).
    struct LastLine {
        qsizetype start = 0;
        double end = 0;
        double lineHeight = 0;
        double height = 0;
    };
    [[nodiscard]] LastLine lastLine(QStringView text) const;
    // The last line of the text from `from` on, in the text's positions; while not splitting,
    // the text's end (the document holds all of it).
    [[nodiscard]] LastLine lastLineFrom(qsizetype from) const;
    void show(const QString &was);
    // The text shown anew: the document holds all of it but the tail.
    void showWhole();
    // The tail worked out again from the whole text, the document changed only at its end.
    void split();
    // The document holds the text up to settled, by an append or a cut at its end, so that a
    // selection in what stays keeps.
    void settle(qsizetype settled);
    void setTail(const LastLine &last);
    // The tail's place under the document's last line, and its height with the spacing.
    void place();
    [[nodiscard]] bool inStep() const;

    QPointer<QQuickTextDocument> m_document;
    QPointer<QTextDocument> m_shown;
    QString m_text;
    bool m_splitting = false;
    double m_width = 0;
    QFont m_font;
    qsizetype m_settled = 0; // the document holds m_text up to here
    QString m_tail;
    double m_tailEnd = 0;
    LastLine m_tailLine;
    double m_tailY = 0;
    double m_tailHeight = 0;
    bool m_editing = false;
};
