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
#include <thread>

// The speech service a benchmark case starts in its runtime folder, kept up while no client is
// connected. It goes with the case, and the case waits until it has gone, so that no run leaves
// one behind: on a busy machine it writes its pid file seconds after it was asked to start.
class BenchSpeechService {
public:
    explicit BenchSpeechService(QString runtime) : m_runtime(std::move(runtime))
    {
        QProcess::execute(QStringLiteral("speech-dispatcher"), {QStringLiteral("--spawn"), QStringLiteral("--timeout"), QStringLiteral("0")});
        QElapsedTimer up;
        up.start();
        while (pid() == 0 && up.elapsed() < 30'000)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~BenchSpeechService()
    {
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
    BenchSpeechService(const BenchSpeechService &) = delete;
    BenchSpeechService &operator=(const BenchSpeechService &) = delete;

    // 0 until it has written its pid file.
    [[nodiscard]] pid_t pid()
    {
        if (m_pid == 0) {
            QFile file(m_runtime + QStringLiteral("/speech-dispatcher/pid/speech-dispatcher.pid"));
            if (file.open(QIODevice::ReadOnly))
                m_pid = pid_t(file.readAll().trimmed().toInt());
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
    // Speech services running with this runtime folder.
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
};
