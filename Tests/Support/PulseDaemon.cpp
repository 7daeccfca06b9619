/*
 * Runs a pulseaudio child from a generated script and talks to it through short pactl runs.
 * start() writes the script and client configuration into m_dir, launches the daemon, points the
 * environment at it and polls until pactl answers and the devices are listed; on failure m_why
 * holds the reason. The destructor stops the daemon first, then puts back the variables point()
 * saved. freeze() halts the process by signal, with a detached thread as the time limit.
 * PulseForRun ties one such daemon to the start and end of a googletest run.
 */
#include "PulseDaemon.h"

#include "Support/Environment.h"


#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/prctl.h>

#include <gtest/gtest.h>

namespace {

// Module arguments are parsed by the daemon: a value in single quotes inside a double-quoted
// list holds blanks, but nothing can hold a quote, so such names are refused up front.
const QRegularExpression &badName()
{
    static const QRegularExpression re(QStringLiteral("[\\s'\"\\\\=]"));
    return re;
}

// A name stands unquoted in the argument, so it is also refused when empty or when it holds a
// blank or "="; descriptions and property values may hold both. "Desk Speakers" passes as a
// description and fails as a name.
bool takes(const PulseDaemon::Device &d)
{
    static const QRegularExpression badValue(QStringLiteral("['\"\\\\]"));
    if (d.name.isEmpty() || d.name.contains(badName()) || d.description.contains(badValue))
        return false;
    return std::none_of(d.properties.keyValueBegin(), d.properties.keyValueEnd(), [](const auto &kv) {
        return kv.first.contains(badName()) || kv.second.contains(badValue);
    });
}

std::optional<QString> sinkArguments(const PulseDaemon::Device &d)
{
    if (!takes(d))
        return std::nullopt;
    QStringList properties{QStringLiteral("device.description='%1'").arg(d.description)};
    for (auto it = d.properties.cbegin(); it != d.properties.cend(); ++it)
        properties << QStringLiteral("%1='%2'").arg(it.key(), it.value());
    // Name desk, description Desk Speakers and device.bus set to usb give: sink_name=desk
    // sink_properties="device.description='Desk Speakers' device.bus='usb'". Passing both values
    // to one arg() call fills the places in a single pass, so a %2 inside a name stays plain text.
    return QStringLiteral("sink_name=%1 sink_properties=\"%2\"").arg(d.name, properties.join(u' '));
}

// The null source takes a description but no property list.
std::optional<QString> sourceArguments(const PulseDaemon::Device &d)
{
    if (!takes(d) || !d.properties.isEmpty())
        return std::nullopt;
    return QStringLiteral("source_name=%1 description='%2'").arg(d.name, d.description);
}

} // namespace

PulseDaemon::PulseDaemon(const Setup &setup)
{
    // A half-started daemon is ended at once, so a failed start reads as not running. Variables
    // already pointed at it keep that value until the destructor.
    if (!start(setup))
        stop();
}

PulseDaemon::~PulseDaemon()
{
    stop();
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        // An empty optional means the variable was not set before; it is unset again rather than
        // left empty, since programs can tell the two apart.
        if (it.value())
            Environment::set(it.key().constData(), *it.value());
        else
            Environment::unset(it.key().constData());
    }
}

QString PulseDaemon::server() const
{
    // start() cuts the five characters of "unix:" off again with mid(5), because the module's
    // socket argument is a bare path.
    return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("runtime/pulse/native"));
}

bool PulseDaemon::start(const Setup &setup)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (daemon.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
        m_why = QStringLiteral("pulseaudio or pactl is not installed (scripts/setup installs them)");
        return false;
    }
    const QString root = m_dir.path();
    for (const char *sub : {"home/.config", "runtime/pulse", "state"})
        QDir().mkpath(root + u'/' + QLatin1String(sub));
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The daemon loads only this script (-n): our socket, our devices, nothing found on the machine.
    QStringList script{QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1")
                           .arg(server().mid(5))};
    for (const Device &sink : setup.sinks) {
        const auto arguments = sinkArguments(sink);
        if (!arguments) {
            m_why = QStringLiteral("sink name or description the daemon cannot take: ") + sink.name;
            return false;
        }
        script << QStringLiteral("load-module module-null-sink ") + *arguments;
    }
    if (setup.source) {
        const auto arguments = sourceArguments(*setup.source);
        if (!arguments) {
            m_why = QStringLiteral("source name or description the daemon cannot take: ") + setup.source->name;
            return false;
        }
        script << QStringLiteral("load-module module-null-source ") + *arguments;
    }
    // The script runs from top to bottom, so this line has to follow the one that loads the sink
    // it names.
    if (!setup.defaultSink.isEmpty())
        script << QStringLiteral("set-default-sink ") + setup.defaultSink;
    const QString scriptPath = m_dir.filePath(QStringLiteral("daemon.pa"));
    const QString clientConfig = m_dir.filePath(QStringLiteral("client.conf"));
    const QString logPath = m_dir.filePath(QStringLiteral("daemon.log"));
    {
        // Both files close at the end of this block, which flushes them before the daemon is
        // started and reads them.
        QFile file(scriptPath);
        QFile conf(clientConfig);
        if (!file.open(QIODevice::WriteOnly) || !conf.open(QIODevice::WriteOnly)) {
            m_why = QStringLiteral("cannot write the daemon's script in ") + root;
            return false;
        }
        file.write((script.join(u'\n') + u'\n').toUtf8());
        conf.write("autospawn = no\n");
    }

    // A clean environment: its own home for the cookie, and no session or system bus to
    // publish itself on.
    QProcessEnvironment env;
    // env starts out empty and inherits nothing, so whatever the daemon needs from outside has to
    // be inserted here.
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root + QStringLiteral("/runtime/pulse"));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), root + QStringLiteral("/state"));
    env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), clientConfig);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("disabled:"));
    m_process.setProcessEnvironment(env);
    // Its log goes to a file, so a chatty daemon never blocks on a pipe nobody reads.
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.setProgram(daemon);
    // --daemonize=no keeps pulseaudio as the direct child, so the state, process id and signals of
    // m_process concern the daemon itself. The log file named here is the one log() reads back.
    m_process.setArguments({QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                            QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=file:") + logPath,
                            QStringLiteral("-F"), scriptPath});
    // It shares the test's output: one left behind by a program that ends without its exit
    // handlers would hold the test runner's pipe open, so it ends with the program.
    m_process.setChildProcessModifier([] { (void)::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The death signal set above follows the thread that calls start(), not the whole process, so
    // that thread has to live as long as the daemon is wanted.
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        m_why = QStringLiteral("pulseaudio did not start: ") + m_process.errorString();
        return false;
    }

    // Done only once the process has started: the returns above leave the environment as it was.
    point("PULSE_SERVER", server());
    point("PULSE_CLIENTCONFIG", clientConfig);

    // Up once pactl gets an answer; a daemon that dies on a bad script says why in its log.
    QElapsedTimer waited;
    waited.start();
    // The limit is looked at between rounds only: a pactl run begun at 9.9 s may still use up its
    // own 5 s.
    while (waited.elapsed() < 10'000) {
        if (m_process.state() != QProcess::Running) {
            m_why = QStringLiteral("pulseaudio stopped: ") + log();
            return false;
        }
        if (pactl({QStringLiteral("info")})) {
            // A module that fails to load does not stop the daemon: check that each device is there.
            const QString sinks = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}).value_or(QString());
            const QString sources = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}).value_or(QString());
            for (const Device &sink : setup.sinks) {
                // The short list separates its columns with tabs. With a tab on both sides the
                // whole name has to match, so "desk" is not found in a line for "desk_speakers". A
                // list that could not be fetched is empty and counts as a missing sink.
                if (!sinks.contains(u'\t' + sink.name + u'\t')) {
                    m_why = QStringLiteral("sink %1 did not load: %2").arg(sink.name, log());
                    return false;
                }
            }
            if (setup.source && !sources.contains(u'\t' + setup.source->name + u'\t')) {
                m_why = QStringLiteral("source %1 did not load: %2").arg(setup.source->name, log());
                return false;
            }
            return true;
        }
        // Besides pausing, this lets m_process notice that the daemon has ended; without an event
        // loop its state would otherwise stay at Running.
        m_process.waitForFinished(50);
    }
    m_why = QStringLiteral("pulseaudio did not answer within 10 s: ")
        + log();
    return false;
}

// Empty when the daemon ended before it made its log file, so a reason built from it may stop
// after the colon.
QString PulseDaemon::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("daemon.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed() : QString();
}

void PulseDaemon::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // A daemon halted by SIGSTOP acts on the terminate only after it is resumed. If that does not
    // happen within 5 s, the kill ends it even while halted.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Resumes the daemon once, from whichever comes first: the guard going or the time running out.
struct PulseDaemon::Freeze::Thaw {
    qint64 pid = 0;
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    void resume()
    {
        const std::lock_guard hold(lock);
        // exchange() returns the old value: the first caller sees false and sends SIGCONT, a later
        // one sees true and sends nothing. Holding the lock keeps the guard and the timer thread
        // from both being first.
        if (!std::exchange(done, true))
            ::kill(pid_t(pid), SIGCONT);
        wake.notify_all();
    }
};

// Thaw is shared because the detached thread may outlast the guard; its own copy of the pointer
// keeps the mutex and condition alive until it is through.
PulseDaemon::Freeze::Freeze(qint64 pid, int resumeAfterMs) : m_thaw(std::make_shared<Thaw>())
{
    m_thaw->pid = pid;
    ::kill(pid_t(pid), SIGSTOP);
    std::thread([thaw = m_thaw, resumeAfterMs] {
        {
            // This lock has to be released before resume() below, which takes the same
            // non-recursive mutex and would otherwise deadlock.
            std::unique_lock hold(thaw->lock);
            // The predicate covers a guard that goes before the wait begins: done is already true
            // and the thread does not sleep. It also ignores spurious wake-ups.
            thaw->wake.wait_for(hold, std::chrono::milliseconds(resumeAfterMs), [&] { return thaw->done; });
        }
        thaw->resume();
    }).detach();
}

PulseDaemon::Freeze::~Freeze()
{
    m_thaw->resume();
}

std::unique_ptr<PulseDaemon::Freeze> PulseDaemon::freeze(int resumeAfterMs)
{
    return std::make_unique<Freeze>(m_process.processId(), resumeAfterMs);
}

void PulseDaemon::point(const char *name, const QString &value)
{
    const QByteArray key(name);
    // Only the first value is kept. Pointing the same name a second time would otherwise save our
    // own value as the one to restore.
    if (!m_saved.contains(key))
        m_saved.insert(key, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    Environment::set(name, value.toUtf8());
}

// Blocks for up to 5 s, plus 1 s to collect a pactl that had to be killed. The result is nullopt
// when the daemon is not running and when pactl cannot start, hangs, crashes or exits with a code
// other than 0; empty output from a good run is still a value.
std::optional<QString> PulseDaemon::pactl(const QStringList &arguments) const
{
    if (m_process.state() != QProcess::Running)
        return std::nullopt;
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), server());
    env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), m_dir.filePath(QStringLiteral("client.conf")));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("pactl"), arguments);
    if (!tool.waitForFinished(5000)) {
        tool.kill();
        tool.waitForFinished(1000);
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QString PulseDaemon::defaultSink() const
{
    // A failed query gives an empty string; trimming takes off the newline pactl prints.
    return pactl({QStringLiteral("get-default-sink")}).value_or(QString()).trimmed();
}

bool PulseDaemon::addSink(const Device &sink)
{
    const auto arguments = sinkArguments(sink);
    if (!arguments)
        return false;
    // pactl hands the arguments to the daemon as one string, as the script line would.
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), *arguments}).has_value();
}

// The framework calls SetUp() before the first test and TearDown() after the last, so the daemon's
// life, and with it the changed environment, spans the tests and not static initialisation.
class PulseForRun::Environment : public ::testing::Environment {
public:
    explicit Environment(PulseDaemon::Setup setup)
        : m_setup(std::move(setup))
    {
    }
    void SetUp() override { daemon = std::make_unique<PulseDaemon>(m_setup); }
    void TearDown() override { daemon.reset(); }

    std::unique_ptr<PulseDaemon> daemon;

private:
    PulseDaemon::Setup m_setup;
};

// Only registers the environment and starts nothing. It has to happen before the tests are run,
// and the framework deletes the object, so there is no delete here.
PulseForRun::PulseForRun(PulseDaemon::Setup setup)
    : m_environment(new Environment(std::move(setup)))
{
    ::testing::AddGlobalTestEnvironment(m_environment);
}

bool PulseForRun::isRunning() const
{
    // daemon is null before SetUp() and after TearDown(), which reads as not running.
    return m_environment->daemon && m_environment->daemon->isRunning();
}

QString PulseForRun::whyNot() const
{
    return m_environment->daemon ? m_environment->daemon->whyNot() : QStringLiteral("no daemon");
}

// Check isRunning() first: the pointer is null outside the run, and a daemon that failed to start
// still gives a non-null one.
PulseDaemon *PulseForRun::operator->() const
{
    return m_environment->daemon.get();
}
