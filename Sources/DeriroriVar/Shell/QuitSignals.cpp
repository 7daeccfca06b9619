/*
 * Turns termination signals and Qt's display-loss warning into ordinary callbacks. A signal
 * handler may do very little, so it only writes a byte to a socket pair, and a notifier on the
 * other end calls back from the event loop. The display's end is caught separately, by a message
 * handler chained before the earlier one.
 */
#include "Shell/QuitSignals.h"

#include "Platform/ProcessEnd.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace QuitSignals {

namespace {

// The notifier reads end 0 and the handler writes end 1; -1 means not installed.
int s_pipe[2] = {-1, -1};

QtMessageHandler s_earlierHandler = nullptr;
std::function<void()> s_onDisplayEnd;

// Qt's last word before it ends the process when its X server connection broke.
bool saysDisplayEnded(QtMsgType type, const QString &message)
{
    return type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
}

void watchMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Passed on first, since the process may end below.
    s_earlierHandler(type, context, message);
    const auto *app = QCoreApplication::instance();
    if (!s_onDisplayEnd || !app || QThread::currentThread() != app->thread() || !saysDisplayEnded(type, message))
        return;
    // Taken out first: a step that says the same again does not run them twice.
    const std::function<void()> onEnd = std::exchange(s_onDisplayEnd, {});
    onEnd();
    ProcessEnd::endNow(0);
}

// Only async-signal-safe work here: one byte, the signal's number.
void handler(int signal)
{
    // The write may change errno, which the interrupted code may still have to read.
    const int saved = errno;
    const char byte = char(signal);
    (void)!::write(s_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void install(std::function<void(int signal)> onSignal)
{
    if (s_pipe[0] >= 0)
        return;
    // Non-blocking, so a full buffer cannot stall the handler and the read loop stops once
    // drained. On failure the signals keep their earlier handling.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_pipe) != 0) {
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    auto *notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
        char bytes[16];
        ssize_t n = 0;
        // One wake-up may cover several signals: bytes 15 and 2 give two calls, in that order.
        while ((n = ::read(s_pipe[0], bytes, sizeof(bytes))) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (onSignal)
                    onSignal(int(bytes[i]));
            }
        }
    });
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void installDisplayEnd(std::function<void()> onEnd)
{
    if (s_earlierHandler)
        return;
    // Set before the handler goes in, so the first watched message finds it.
    s_onDisplayEnd = std::move(onEnd);
    s_earlierHandler = qInstallMessageHandler(watchMessages);
}

} // namespace QuitSignals
