#pragma once
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <unistd.h>
#include <thread>
#include <utility>

// The real speech service (speech-dispatcher) a test or a benchmark case starts in its runtime
// folder, kept up while no client is connected; it plays into the sound server of the
// environment it is started in. It goes with its owner, together with its voice modules and any
// service the desk's speech library started again for the same folder, and the owner waits until
// they have gone, so that no run leaves one behind: on a busy machine it writes its pid file
// seconds after it was asked to start.
class SpeechDispatcher {
public:
    explicit SpeechDispatcher(QString runtime) : m_runtime(std::move(runtime))
    {
        QProcess::execute(QStringLiteral("speech-dispatcher"), {QStringLiteral("--spawn"), QStringLiteral("--timeout"), QStringLiteral("0")});
        QElapsedTimer up;
        up.start();
        while (pid() == 0 && up.elapsed() < 30'000)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~SpeechDispatcher() { end(); }
    // Ends it (and the rest, as above); it is not started again.
    void end()
    {
        if (std::exchange(m_ended, true))
            return;
        // The one it started, and any the desk's speech library or the warm-up started again
        // for the same runtime folder once it was told to end.
        for (int round = 0; round < 2; ++round) {
            QList<pid_t> services = started();
            if (pid() > 0 && !services.contains(pid()))
                services.append(pid());
            for (const pid_t service : services) {
                ::kill(service, SIGCONT);
                ::kill(service, SIGTERM);
            }
            QElapsedTimer gone;
            gone.start();
            const auto alive = [&services] {
                return std::any_of(services.cbegin(), services.cend(), [](pid_t p) { return ::kill(p, 0) == 0; });
            };
            while (alive() && gone.elapsed() < 5000)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            for (const pid_t service : services) {
                if (::kill(service, 0) == 0)
                    ::kill(service, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    SpeechDispatcher(const SpeechDispatcher &) = delete;
    SpeechDispatcher &operator=(const SpeechDispatcher &) = delete;

    // 0 until it has written its pid file. It writes one before it goes into the background
    // and again from there: only the daemon's, which leads a session of its own, counts, or a
    // signal would go to a process that has already gone.
    [[nodiscard]] pid_t pid()
    {
        if (m_pid == 0) {
            QFile file(m_runtime + QStringLiteral("/speech-dispatcher/pid/speech-dispatcher.pid"));
            const pid_t written = file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : 0;
            if (written > 0 && ::getsid(written) == written)
                m_pid = written;
        }
        return m_pid;
    }
    // Has it read a word aloud once, as a service running since the pupil logged in has: its
    // voice module is up. False when the service or its client tool did not.
    bool warm()
    {
        QProcess say;
        say.start(QStringLiteral("spd-say"), {QStringLiteral("-w"), QStringLiteral("-l"), QStringLiteral("zh"), QStringLiteral("好")});
        return say.waitForFinished(60'000) && say.exitStatus() == QProcess::NormalExit && say.exitCode() == 0;
    }

private:
    // Speech services and their voice modules running with this runtime folder.
    [[nodiscard]] QList<pid_t> started() const
    {
        const QByteArray mine = "XDG_RUNTIME_DIR=" + m_runtime.toUtf8();
        QList<pid_t> found;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const pid_t p = pid_t(entry.toInt(&number));
            if (!number)
                continue;
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(p));
            if (!command.open(QIODevice::ReadOnly) || !command.readAll().contains("speech-dispatcher"))
                continue;
            QFile environment(QStringLiteral("/proc/%1/environ").arg(p));
            if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(mine))
                found.append(p);
        }
        return found;
    }

    QString m_runtime;
    pid_t m_pid = 0;
    bool m_ended = false;
};
