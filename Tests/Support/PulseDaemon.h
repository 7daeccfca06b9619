#pragma once
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// A PulseAudio daemon of the test's own: socket, cookie and state in a temporary folder, no
// D-Bus, no idle exit, no hardware; the user's and the system's daemons are never touched.
// While it lives, PULSE_SERVER and PULSE_CLIENTCONFIG (autospawn off) point this process and
// its children at it; both are restored when it goes. One at a time per process.
//
//   PulseDaemon pulse({.sinks = {{"alsa_output.pci.analog-stereo", "Built-in Audio"}}});
//   if (!pulse.isRunning()) GTEST_SKIP() << pulse.whyNot().toStdString();
class PulseDaemon {
public:
    struct Device {
        QString name;                      // sink_name / source_name; no blanks or quotes
        QString description;               // device.description; no quotes or backslashes
        QMap<QString, QString> properties; // more, e.g. {"device.bus", "bluetooth"}; sinks only
    };
    struct Setup {
        QList<Device> sinks;          // null sinks, each with its ".monitor" source
        std::optional<Device> source; // a virtual microphone (a null source)
        QString defaultSink;          // empty: the daemon's own pick
    };

    explicit PulseDaemon(const Setup &setup);
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon &) = delete;
    PulseDaemon &operator=(const PulseDaemon &) = delete;

    [[nodiscard]] bool isRunning() const { return m_process.state() == QProcess::Running; }
    [[nodiscard]] const QString &whyNot() const { return m_why; } // when it is not running
    [[nodiscard]] QString server() const;                          // "unix:/tmp/…/native"
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }

    // Runs pactl against this daemon: its standard output, or nullopt when it failed.
    [[nodiscard]] std::optional<QString> pactl(const QStringList &arguments) const;
    [[nodiscard]] QString defaultSink() const; // as `pactl get-default-sink` says
    // Plugs one more null sink while running (a device that comes later).
    bool addSink(const Device &sink);
    // Ends the daemon now, for a program that leaves without running its exit handlers.
    void stop();
    // Stops the daemon where it is (SIGSTOP): its socket still takes connections, nothing
    // answers. The daemon goes on when the returned guard goes, or after resumeAfterMs.
    class Freeze {
    public:
        Freeze(qint64 pid, int resumeAfterMs);
        ~Freeze();
        Freeze(const Freeze &) = delete;
        Freeze &operator=(const Freeze &) = delete;

    private:
        struct Thaw;
        std::shared_ptr<Thaw> m_thaw;
    };
    [[nodiscard]] std::unique_ptr<Freeze> freeze(int resumeAfterMs);

private:
    bool start(const Setup &setup);
    void point(const char *name, const QString &value);
    [[nodiscard]] QString log() const;

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_why;
    QMap<QByteArray, std::optional<QByteArray>> m_saved; // environment before we pointed it here
};

// One daemon for every test of an executable, since Qt connects to the sound server once per
// process: started before the first test, stopped after the last. Declared at namespace scope:
//
//   const PulseForRun pulse({.sinks = {{"desk_speakers", "Desk Speakers"}}});
//   if (!pulse.isRunning()) GTEST_SKIP() << pulse.whyNot().toStdString();
class PulseForRun {
public:
    explicit PulseForRun(PulseDaemon::Setup setup);
    PulseForRun(const PulseForRun &) = delete;
    PulseForRun &operator=(const PulseForRun &) = delete;

    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] QString whyNot() const;
    // The daemon while the tests run; null before and after.
    [[nodiscard]] PulseDaemon *operator->() const;

private:
    class Environment;
    Environment *m_environment; // owned by the test framework
};
