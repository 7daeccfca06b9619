/*
 * Applies one line distance to the blocks of a text document by merging a block format over a
 * cursor selection. A new document or a new spacing runs apply over the whole text, while an edit
 * reaches it through contentsChange with the position and number of characters added. Blocks that
 * already carry the spacing at the start of the range are skipped.
 */
#include "Views/TextLineSpacing.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

void TextLineSpacing::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    if (m_text)
        disconnect(m_text, nullptr, this, nullptr);
    m_document = document;
    m_text = document ? document->textDocument() : nullptr;
    if (m_text) {
        // A shown text is never undone; without this every spacing pass would be kept.
        m_text->setUndoRedoEnabled(false);
        connect(m_text, &QTextDocument::contentsChange, this,
                [this](int position, int, int added) { apply(position, added); });
    }
    apply();
    Q_EMIT documentChanged();
}

void TextLineSpacing::setSpacing(double spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    apply();
    Q_EMIT spacingChanged();
}

void TextLineSpacing::apply(int position, int length)
{
    // Setting the format changes the document too; that change is our own.
    if (!m_text || m_applying)
        return;
    QTextBlock first = length < 0 ? m_text->begin() : m_text->findBlock(position);
    const QTextBlock last = length < 0 ? m_text->lastBlock() : m_text->findBlock(position + length);
    const auto spaced = [this](const QTextBlock &block) {
        const QTextBlockFormat f = block.blockFormat();
        return f.lineHeightType() == QTextBlockFormat::LineDistanceHeight && f.lineHeight() == m_spacing;
    };
    // Stops at the first block lacking the spacing, or at the last one, which the next test checks
    // by itself.
    while (first.isValid() && spaced(first) && first != last)
        first = first.next();
    if (!first.isValid() || (first == last && spaced(first)))
        return;
    // The merge emits contentsChange before it returns, so the flag must already be up or apply
    // would re-enter itself.
    m_applying = true;
    QTextBlockFormat format;
    format.setLineHeight(m_spacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor blocks(m_text);
    blocks.setPosition(first.position());
    blocks.setPosition(last.isValid() ? last.position() : m_text->characterCount() - 1, QTextCursor::KeepAnchor);
    blocks.mergeBlockFormat(format);
    m_applying = false;
}
