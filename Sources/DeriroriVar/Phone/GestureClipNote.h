#pragma once
#include "Session/SessionDelay.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

// The toast that confirms a gesture-clip mark: a text shown for 2.5 s after its last show. A
// newer toast replaces the text and gets its own full time; the older hide does nothing.
class GestureClipNote : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds shownFor{2500};

    // write publishes the text ("" hides the toast).
    GestureClipNote(std::function<void(const QString &)> write, SessionDelay after, QObject *parent = nullptr);

    void show(const QString &text);

private:
    std::function<void(const QString &)> m_write;
    SessionDelay m_after;
    quint64 m_shown = 0;
};
