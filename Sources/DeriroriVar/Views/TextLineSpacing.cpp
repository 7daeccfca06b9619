#include "Views/TextLineSpacing.h"

#include <QQuickTextDocument>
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
        connect(m_text, &QTextDocument::contentsChanged, this, &TextLineSpacing::apply);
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

void TextLineSpacing::apply()
{
    // Setting the format changes the document too; that change is our own.
    if (!m_text || m_applying)
        return;
    m_applying = true;
    QTextBlockFormat format;
    format.setLineHeight(m_spacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor all(m_text);
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(format);
    m_applying = false;
}
