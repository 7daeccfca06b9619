#include "Platform/GesturePointer.h"

#include "Support/LiveProof.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

namespace {

void trace(const QString &text)
{
    LiveProof::appendLocked(QStringLiteral("status ") + text + u'\n');
}

// Watches the windows only: Qt Quick hands the same press on to each item it reaches.
class ProofFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWindowType())
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            const auto button = static_cast<QMouseEvent *>(event)->button();
            if (button == Qt::LeftButton)
                trace(QStringLiteral("hid left-down"));
            else if (button == Qt::RightButton)
                trace(QStringLiteral("hid right-down"));
        } else if (event->type() == QEvent::Wheel) {
            const auto *wheel = static_cast<QWheelEvent *>(event);
            // Pixels where the device gives them, else wheel lines (120 units each).
            const double dy = wheel->pixelDelta().isNull() ? wheel->angleDelta().y() / 120.0 : wheel->pixelDelta().y();
            trace(QStringLiteral("hid wheel dy=") + QString::asprintf("%.1f", dy));
        }
        return false;
    }
};

void traceDeskWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        const QRect frame = window->frameGeometry();
        if (!window->isVisible() || frame.width() <= 400)
            continue;
        trace(QStringLiteral("window id=%1 x=%2 y=%3 w=%4 h=%5")
                  .arg(window->winId())
                  .arg(frame.x())
                  .arg(frame.y())
                  .arg(frame.width())
                  .arg(frame.height()));
        return;
    }
    trace(QStringLiteral("window missing"));
}

bool s_proofInstalled = false; // main thread only

} // namespace

void GesturePointer::installLocalProof(std::chrono::milliseconds delay)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (s_proofInstalled || !app)
        return;
    s_proofInstalled = true;
    QTimer::singleShot(delay, app, &traceDeskWindow);
    app->installEventFilter(new ProofFilter(app));
}
