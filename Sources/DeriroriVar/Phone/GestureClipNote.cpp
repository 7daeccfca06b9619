/*
 * Publishes a toast text and later an empty one, with a counter so that only the newest show's
 * timer can hide it.
 */
#include "GestureClipNote.h"

GestureClipNote::GestureClipNote(std::function<void(const QString &)> write, SessionDelay after, QObject *parent)
    : QObject(parent), m_write(std::move(write)), m_after(std::move(after))
{
}

void GestureClipNote::show(const QString &text)
{
    m_write(text);
    const quint64 shown = ++m_shown;
    m_after(shownFor, this, [this, shown] {
        if (shown == m_shown)
            m_write(QString());
    });
}
