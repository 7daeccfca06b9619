#pragma once
#include "BenchFigures.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QQuickWindow>

#include <atomic>
#include <functional>
#include <utility>

// Notes when the desk's board window swaps its first frame, then runs then on the main thread.
// Installed on the application object as it is made, so it sees the board's first events.
class BoardFirstFrame final : public QObject {
public:
    BoardFirstFrame(std::atomic<qint64> &at, std::function<void()> then, QObject *parent)
        : QObject(parent), m_at(at), m_then(std::move(then))
    {
    }
    bool eventFilter(QObject *watched, QEvent *) override
    {
        auto *board = qobject_cast<QQuickWindow *>(watched);
        if (m_hooked || !board || board->objectName() != QStringLiteral("board"))
            return false;
        m_hooked = true;
        // Emitted on the render thread where there is one.
        QObject::connect(
            board, &QQuickWindow::frameSwapped, board,
            [&at = m_at, then = m_then] {
                qint64 none = 0;
                if (at.compare_exchange_strong(none, BenchFigures::monotonicNs()))
                    QMetaObject::invokeMethod(qApp, then);
            },
            Qt::DirectConnection);
        return false;
    }

private:
    std::atomic<qint64> &m_at;
    std::function<void()> m_then;
    bool m_hooked = false;
};
