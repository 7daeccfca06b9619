#include "Views/GrowingText.h"

#include <QTextBlock>
#include <QTextCursor>

void GrowingText::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    m_document = document;
    m_shown = document ? document->textDocument() : nullptr;
    // A shown text is never undone; without this every appended piece would be kept.
    if (m_shown)
        m_shown->setUndoRedoEnabled(false);
    show(QString());
    Q_EMIT documentChanged();
}

void GrowingText::setText(const QString &text)
{
    if (text == m_text)
        return;
    const QString was = std::exchange(m_text, text);
    show(was);
    Q_EMIT textChanged();
}

void GrowingText::show(const QString &was)
{
    if (!m_shown)
        return;
    // The document still holds what was shown (nothing else writes a read-only editor); its
    // paragraph separators count one each, as the line feeds they stand for.
    const bool grew = !was.isEmpty() && m_text.size() > was.size() && m_text.startsWith(was)
        && m_shown->characterCount() - 1 == was.size();
    QTextCursor cursor(m_shown);
    if (grew) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(m_text.sliced(was.size()));
        return;
    }
    // One edit, so the editor lays the text out once, already in its paragraphs' format.
    const QTextBlockFormat format = m_shown->begin().blockFormat();
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(format);
    cursor.insertText(m_text);
    cursor.endEditBlock();
}
