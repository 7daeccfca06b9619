#pragma once
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>

#include <csignal>
#include <chrono>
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
        const pid_t service = pid();
        if (service <= 0)
            return;
        ::kill(service, SIGCONT);
        ::kill(service, SIGTERM);
        QElapsedTimer gone;
        gone.start();
        while (::kill(service, 0) == 0 && gone.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::kill(service, 0) == 0)
            ::kill(service, SIGKILL);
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
    QString m_runtime;
    pid_t m_pid = 0;
};
