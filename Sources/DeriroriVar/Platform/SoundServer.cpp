/*
 * Keeps a current picture of the sound server's devices and hands it to whoever asks or follows. A
 * detached thread meets the server again and again: each meeting connects, reads the server's
 * lists, reads them anew on changes, and ends when the connection does. Every result goes through
 * publish, which updates the shared facts under the follower's lock and posts real changes to the
 * main thread, where the callbacks run. Separately, a plain socket probe tells whether anything
 * accepts connections, without using the sound library.
 */
#include "Platform/SoundServer.h"

#include "Platform/SoundLibrary.h"
#include "Platform/SpeakerSinks.h"
#include "Support/Environment.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/subscribe.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace SoundServer {
namespace {

// How long the follower rests between two meetings of a server that is gone.
constexpr std::chrono::milliseconds againAfter{1000};

struct Follower {
    // Guards the facts, the started and lookNow flags and the list of followers.
    std::mutex lock;
    Facts facts;
    bool started = false;
    QObject *relay = nullptr; // on the main thread, never deleted: the follower's posts always land
    std::condition_variable wake; // ends the follower's rest between two meetings
    bool lookNow = false;
    QList<std::pair<QPointer<QObject>, std::function<void(const Facts &)>>> followers;
};

// Made once and never freed: the follower's thread outlives every exit handler.
Follower &follower()
{
    static Follower *const made = new Follower;
    return *made;
}

// Set as the application object goes; from then on publish still updates the facts but neither
// traces nor posts.
std::atomic_bool &ending()
{
    static std::atomic_bool flag{false};
    return flag;
}

// On the main thread: every follower still there hears of the change.
void tell(const Facts &facts)
{
    Follower &f = follower();
    QList<std::pair<QPointer<QObject>, std::function<void(const Facts &)>>> now;
    {
        // The list is copied so that the callbacks run without the lock; one that calls now or
        // follow would otherwise block on it.
        const std::lock_guard hold(f.lock);
        f.followers.removeIf([](const auto &entry) { return entry.first.isNull(); });
        now = f.followers;
    }
    for (const auto &[context, changed] : now) {
        // Checked again because an earlier callback in this round may have deleted this context.
        if (context)
            changed(facts);
    }
}

// The edit runs on a copy with the lock held, so it must not call anything that takes the lock
// itself. Facts that come out equal are dropped, which keeps repeated failed meetings from waking
// the followers each time.
void publish(const std::function<void(Facts &)> &edit)
{
    Follower &f = follower();
    const std::lock_guard hold(f.lock);
    Facts next = f.facts;
    edit(next);
    if (next == f.facts)
        return;
    // Only a change of state is traced; a device that comes or goes while the server answers is
    // posted without a line.
    if (next.state != f.facts.state && !ending())
        LiveProof::appendLocked(QStringLiteral("status sound server %1 inputs=%2 outputs=%3\n")
                                    .arg(toString(next.state), QString::number(next.inputs.size()),
                                         QString::number(next.outputs.size())));
    f.facts = next;
    // The snapshot is posted by value, so each follower sees the changes in order even if the
    // facts have moved on. Without an application at begin there is no relay, and the facts can
    // only be asked for.
    if (f.relay && !ending())
        QMetaObject::invokeMethod(f.relay, [next] { tell(next); }, Qt::QueuedConnection);
}

// Asks the kernel's list rather than the server, so it works while no server runs; a list that
// cannot be opened counts as no card.
bool playbackCard()
{
    // "00-00: ALC … : playback 1 : capture 1"
    QFile list(QStringLiteral("/proc/asound/pcm"));
    return list.open(QIODevice::ReadOnly) && list.readAll().contains(": playback");
}

QString text(const char *value)
{
    return value ? Text::trimmed(QString::fromUtf8(value)) : QString();
}

// One connection to the server, from the first try to its end: what the server lists is read
// when it answers and again at each of its changes.
class Meeting {
public:
    explicit Meeting(bool card) : m_card(card), m_loop(pa_mainloop_new())
    {
        const std::lock_guard hold(Environment::lock());
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), PulseSpeakerSinks::clientName().constData());
    }
    ~Meeting()
    {
        // The context uses the loop's interface, so the loop is freed last.
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_mainloop_free(m_loop);
    }
    // The library's callbacks hold this object's address, so it must stay where it was made.
    Meeting(const Meeting &) = delete;
    Meeting &operator=(const Meeting &) = delete;

    // Returns once the connection failed or ended.
    void run()
    {
        // Both callbacks are set before connecting, so that no change of state is missed.
        pa_context_set_state_callback(m_context, &Meeting::stateChanged, this);
        pa_context_set_subscribe_callback(m_context, &Meeting::serverChanged, this);
        {
            const std::lock_guard hold(Environment::lock());
            // Without autospawn a missing server makes the meeting fail instead of being started
            // by it.
            if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
                return;
        }
        // The callbacks run inside the turn, on this thread, and set m_over there. They therefore
        // run with the environment lock held, and publish takes the follower's lock inside it.
        while (!m_over) {
            if (SoundLibrary::turn(m_loop) < 0)
                return;
        }
    }

private:
    struct Source {
        Device device;
        AudioFormat format;
    };
    // What one reading of the server's lists gathers.
    struct Reading {
        int pending = 0;
        QString defaultSource;
        QString defaultSink;
        QList<Source> inputs;
        QList<Device> outputs;
    };

    static void stateChanged(pa_context *context, void *self)
    {
        auto *meeting = static_cast<Meeting *>(self);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_AUTHORIZING:
        case PA_CONTEXT_SETTING_NAME:
            // Something took the connection: what it is is not known until it answers.
            publish([](Facts &f) {
                // Only a server thought gone becomes unknown, which stops nothingSounds from
                // claiming silence while the new one has yet to answer.
                if (f.state == State::Gone)
                    f = Facts{State::Unknown, {}, {}, {}, {}, {}, f.card};
            });
            break;
        case PA_CONTEXT_READY:
            // Subscribed before the first reading, so a change during that reading brings another
            // one instead of being lost.
            if (pa_operation *o = pa_context_subscribe(
                    context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                    nullptr, nullptr))
                pa_operation_unref(o);
            meeting->read();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            meeting->m_over = true;
            break;
        default:
            break;
        }
    }

    static void serverChanged(pa_context *, pa_subscription_event_type_t, uint32_t, void *self)
    {
        auto *meeting = static_cast<Meeting *>(self);
        // Changes come in bursts (a card brings a sink and its monitor): one reading after the
        // one under way.
        if (meeting->m_reading)
            meeting->m_again = true;
        else
            meeting->read();
    }

    // Sends three requests at once; each one's last callback calls step, and the last step
    // publishes the result.
    void read()
    {
        m_again = false;
        m_reading = std::make_unique<Reading>();
        Reading *r = m_reading.get();
        const auto server = [](pa_context *, const pa_server_info *info, void *self) {
            auto *m = static_cast<Meeting *>(self);
            // A failed request comes without info; it still counts as answered and leaves both
            // names empty.
            if (info) {
                m->m_reading->defaultSource = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
                m->m_reading->defaultSink = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
            }
            m->step();
        };
        const auto source = [](pa_context *, const pa_source_info *info, int last, void *self) {
            auto *m = static_cast<Meeting *>(self);
            // The library calls once per entry with 0, then once more with a non-zero value for
            // the end or an error. Only that final call counts, so a list that fails midway keeps
            // the entries it had.
            if (last != 0) {
                m->step();
                return;
            }
            // A sink's monitor is listed as a source but is no microphone, so it is left out.
            if (!info || !info->name || info->monitor_of_sink != PA_INVALID_INDEX)
                return;
            const QString description = text(info->description);
            if (description.isEmpty())
                return;
            m->m_reading->inputs.append({{QString::fromUtf8(info->name), description},
                                         {double(info->sample_spec.rate), int(info->sample_spec.channels)}});
        };
        const auto sink = [](pa_context *, const pa_sink_info *info, int last, void *self) {
            auto *m = static_cast<Meeting *>(self);
            if (last != 0) {
                m->step();
                return;
            }
            if (!info || !info->name)
                return;
            const QString description = text(info->description);
            if (!description.isEmpty())
                m->m_reading->outputs.append({QString::fromUtf8(info->name), description});
        };
        for (pa_operation *o : {pa_context_get_server_info(m_context, server, this),
                                pa_context_get_source_info_list(m_context, source, this),
                                pa_context_get_sink_info_list(m_context, sink, this)}) {
            if (o) {
                // Answers arrive only in a later turn of the loop, so the count is complete before
                // any step lowers it. The unref gives up our handle, not the request.
                ++r->pending;
                pa_operation_unref(o);
            }
        }
        // With no request made no step would ever come, so the meeting ends and a new one is
        // tried.
        if (r->pending == 0)
            m_over = true;
    }

    void step()
    {
        // With three requests the count goes 2, 1, 0, and only the third answer passes.
        if (!m_reading || --m_reading->pending > 0)
            return;
        // Moved out first, so that no reading counts as under way when the next one starts below.
        const std::unique_ptr<Reading> r = std::move(m_reading);
        Facts facts;
        facts.state = State::Answering;
        facts.card = m_card;
        facts.defaultOutput = r->defaultSink;
        for (const Source &s : r->inputs) {
            facts.inputs.append(s.device);
            // The first input stands in until the named default is found. With inputs a, b, c and
            // default b, a is taken, b replaces it and c changes nothing; if the default is a
            // monitor, a stays.
            if (s.device.name == r->defaultSource || facts.defaultInput.isEmpty()) {
                facts.defaultInput = s.device.name;
                facts.inputFormat = s.format;
            }
        }
        facts.outputs = r->outputs;
        publish([&facts](Facts &f) { f = facts; });
        // However many changes came during the reading, one more covers them all.
        if (std::exchange(m_again, false))
            read();
    }

    bool m_card;
    pa_mainloop *m_loop;
    pa_context *m_context;
    bool m_over = false;
    bool m_again = false;
    std::unique_ptr<Reading> m_reading;
};

void followForEver()
{
    for (;;) {
        // Looked up anew for every meeting, so a card plugged in meanwhile is noticed at the next
        // try.
        const bool card = playbackCard();
        {
            Meeting meeting(card);
            meeting.run();
        }
        publish([card](Facts &f) { f = Facts{State::Gone, {}, {}, {}, {}, {}, card}; });
        Follower &f = follower();
        std::unique_lock hold(f.lock);
        // The rest lasts up to 1000 ms. The flag is tested before waiting too, so a request made
        // while a meeting was still running skips the rest.
        f.wake.wait_for(hold, againAfter, [&f] { return f.lookNow; });
        f.lookNow = false;
    }
}

} // namespace

// Tries to connect to the sockets where a server would listen and closes at once. A PULSE_SERVER
// value replaces the usual places; one taking socket is enough.
bool takesConnections()
{
    QStringList sockets;
    const QString named = qEnvironmentVariable("PULSE_SERVER");
    if (!named.isEmpty()) {
        for (const QString &entry : named.split(u' ', Qt::SkipEmptyParts)) {
            // For example, "{id}unix:/run/x" becomes "unix:/run/x" and then "/run/x"; an entry
            // without a brace is kept whole.
            QString path = entry.section(u'}', -1); // "{machine}unix:/path"
            if (path.startsWith(u"unix:"))
                path = path.mid(5);
            // An address that is no socket path is not probed; it counts as taking connections.
            if (!path.startsWith(u'/'))
                return true;
            sockets.append(path);
        }
    } else {
        if (const QString runtime = qEnvironmentVariable("PULSE_RUNTIME_PATH"); !runtime.isEmpty())
            sockets.append(runtime + QStringLiteral("/native"));
        if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty())
            sockets.append(runtime + QStringLiteral("/pulse/native"));
        sockets.append(QStringLiteral("/run/pulse/native"));
    }
    return std::any_of(sockets.cbegin(), sockets.cend(), [](const QString &path) {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        // The path needs room for its closing zero: with Linux's 108 bytes, 107 fit and 108 are
        // turned down.
        if (name.size() >= qsizetype(sizeof address.sun_path))
            return false;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        // A full queue gives EAGAIN, which still means somebody listens, while a leftover socket
        // file is refused. The result is taken before close, which could change errno.
        const bool taken = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            || errno == EINPROGRESS || errno == EAGAIN;
        ::close(fd);
        return taken;
    });
}

void begin()
{
    Follower &f = follower();
    {
        const std::lock_guard hold(f.lock);
        // Swapped under the lock, so callers on several threads start one follower between them.
        if (std::exchange(f.started, true))
            return;
        if (auto *app = QCoreApplication::instance()) {
            f.relay = new QObject;
            f.relay->moveToThread(app->thread());
            qAddPostRoutine([] { ending() = true; });
        }
    }
    // Never joined: a server that takes the connection and never answers holds it, and the
    // desk ends without waiting for it.
    std::thread(followForEver).detach();
}

// The first call only starts the follower, so it normally returns the unknown state; it does not
// wait for the server.
Facts now()
{
    begin();
    Follower &f = follower();
    const std::lock_guard hold(f.lock);
    return f.facts;
}

// True only when the server is gone, the kernel shows no playback device and no socket takes a
// connection. An unknown state gives false.
bool nothingSounds()
{
    const Facts facts = now();
    if (facts.state != State::Gone || facts.card)
        return false;
    // A server that came since the follower's last meeting is met now.
    if (!takesConnections())
        return true;
    Follower &f = follower();
    {
        const std::lock_guard hold(f.lock);
        // Set under the lock the follower tests it with, so the wake-up cannot slip in between its
        // test and its wait.
        f.lookNow = true;
    }
    f.wake.notify_all();
    return false;
}

// The callback hears of later changes only, so a caller that needs the present facts asks now as
// well. It runs on the main thread whatever thread context lives on, and its entry is dropped once
// context is gone.
void follow(QObject *context, std::function<void(const Facts &facts)> changed)
{
    begin();
    Follower &f = follower();
    const std::lock_guard hold(f.lock);
    f.followers.append({context, std::move(changed)});
}

QString toString(State state)
{
    switch (state) {
    case State::Unknown:
        return QStringLiteral("unknown");
    case State::Answering:
        return QStringLiteral("answering");
    case State::Gone:
        return QStringLiteral("gone");
    }
    return {};
}

} // namespace SoundServer
