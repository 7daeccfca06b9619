#include "Shell/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace QuitSignals {

namespace {

int s_pipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte, the signal's number.
void handler(int signal)
{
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
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_pipe) != 0) {
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    auto *notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
        char bytes[16];
        ssize_t n = 0;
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

} // namespace QuitSignals
