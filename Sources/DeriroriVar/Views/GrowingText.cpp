#include "Views/GrowingText.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace {

// What the document takes as the end of a paragraph when text is put in (QTextCursor::insertText).
bool endsParagraph(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

}

void GrowingText::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    if (m_shown)
        disconnect(m_shown->documentLayout(), nullptr, this, nullptr);
    m_document = document;
    m_shown = document ? document->textDocument() : nullptr;
    if (m_shown) {
        // A shown text is never undone; without this every appended piece would be kept.
        m_shown->setUndoRedoEnabled(false);
        // The editor lays its text out again on its own (its width, its font, the spacing):
        // the tail stays under the last line.
        connect(m_shown->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
            if (!m_editing)
                place();
        });
    }
    m_settled = 0;
    showWhole();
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

void GrowingText::setSplitting(bool splitting)
{
    if (splitting == m_splitting)
        return;
    m_splitting = splitting;
    split();
    Q_EMIT splittingChanged();
}

void GrowingText::setWidth(double width)
{
    if (width == m_width)
        return;
    m_width = width;
    if (m_splitting)
        split();
    Q_EMIT widthChanged();
}

void GrowingText::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    if (m_splitting)
        split();
    Q_EMIT fontChanged();
}

bool GrowingText::inStep() const
{
    // The document still holds what it was given (nothing else writes a read-only editor);
    // its paragraph separators count one each, as the line feeds they stand for.
    return m_shown && m_shown->characterCount() - 1 == m_settled;
}

GrowingText::LastLine GrowingText::lastLine(QStringView text) const
{
    qsizetype paragraph = text.size();
    while (paragraph > 0 && !endsParagraph(text[paragraph - 1]))
        --paragraph;
    // Only the last paragraph is laid out: what comes before it ends at a paragraph's end.
    QTextLayout layout(text.sliced(paragraph).toString(), m_font);
    layout.setTextOption(m_shown->defaultTextOption());
    // Before the editor has a width its text is not wrapped.
    const double width = m_width > 0 ? m_width : std::numeric_limits<double>::max() / 4;
    QTextLine last;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        last = line;
    }
    layout.endLayout();
    if (!last.isValid())
        return {text.size()};
    return {paragraph + last.textStart(), last.cursorToX(int(text.size() - paragraph)),
            std::ceil(last.ascent() + last.descent() + last.leading()), last.height()};
}

GrowingText::LastLine GrowingText::lastLineFrom(qsizetype from) const
{
    if (!m_splitting)
        return {m_text.size()};
    LastLine last = lastLine(QStringView(m_text).sliced(from));
    last.start += from;
    return last;
}

void GrowingText::show(const QString &was)
{
    if (!m_shown)
        return;
    const bool grew = m_text.size() > was.size() && m_text.startsWith(was) && inStep();
    if (!grew) {
        showWhole();
        return;
    }
    // Only the tail and what came after it are laid out; the tail starts a line.
    const LastLine last = lastLineFrom(m_settled);
    settle(last.start);
    setTail(last);
}

void GrowingText::showWhole()
{
    if (!m_shown)
        return;
    const LastLine last = lastLineFrom(0);
    // One edit, so the editor lays the text out once, already in its paragraphs' format.
    m_editing = true;
    const QTextBlockFormat format = m_shown->begin().blockFormat();
    QTextCursor cursor(m_shown);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(format);
    cursor.insertText(m_text.first(last.start));
    cursor.endEditBlock();
    m_editing = false;
    m_settled = last.start;
    setTail(last);
    place();
}

void GrowingText::split()
{
    if (!m_shown)
        return;
    if (!inStep()) {
        showWhole();
        return;
    }
    const LastLine last = lastLineFrom(0);
    settle(last.start);
    setTail(last);
}

void GrowingText::settle(qsizetype settled)
{
    if (settled == m_settled)
        return;
    m_editing = true;
    QTextCursor cursor(m_shown);
    if (settled > m_settled) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(m_text.sliced(m_settled, settled - m_settled));
    } else {
        cursor.setPosition(int(settled));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    m_editing = false;
    m_settled = settled;
    place();
}

void GrowingText::setTail(const LastLine &last)
{
    const QString tail = m_text.sliced(last.start);
    if (last.lineHeight != m_tailLine.lineHeight || last.height != m_tailLine.height) {
        m_tailLine = last;
        place();
    }
    if (tail == m_tail && last.end == m_tailEnd)
        return;
    m_tail = tail;
    m_tailEnd = last.end;
    Q_EMIT tailChanged();
}

void GrowingText::place()
{
    if (!m_shown || !m_splitting)
        return;
    const QTextBlock block = m_shown->lastBlock();
    const QTextBlockFormat format = block.blockFormat();
    double y = 0;
    if (m_settled > 0) {
        // Lays the block out if it is not yet.
        const double top = m_shown->documentLayout()->blockBoundingRect(block).top();
        const QTextLayout *layout = block.layout();
        const QTextLine line = layout->lineAt(layout->lineCount() - 1);
        // A text that ends a paragraph leaves an empty one, whose line the tail takes; else
        // the tail is the line after the last, a line's step further down (the block's
        // bounds end at its last line's glyphs, before the spacing).
        y = top + (line.isValid() ? line.y() : 0);
        if (line.isValid() && block.length() > 1)
            y += format.lineHeight(std::ceil(line.ascent() + line.descent() + line.leading()), 1);
    }
    // As the document steps and ends a line (its line height and its line bottom).
    const double height = std::max(format.lineHeight(m_tailLine.lineHeight, 1), format.lineHeight(m_tailLine.height, 1));
    if (y == m_tailY && height == m_tailHeight)
        return;
    m_tailY = y;
    m_tailHeight = height;
    Q_EMIT tailPlaceChanged();
}
