#include "SpeechService.h"

#include "Support/LiveProof.h"
#include "Voice/SpeechVoices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLocale>
#include <QTcpSocket>
#include <QTextToSpeech>
#include <QThread>
#include <QVoice>

#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <pthread.h>
#include <csignal>

namespace {

struct ChineseVoice {
    QLocale locale;
    QVoice voice;
};

// Listing the service's voices takes seconds (espeak-ng's Mandarin sits among thousands under
// the "C" locale), so the choice is made once per process.
std::optional<ChineseVoice> chineseVoice(QTextToSpeech *synth)
{
    static std::optional<std::optional<ChineseVoice>> cache;
    if (cache)
        return *cache;
    QList<SpeechVoices::SynthVoice> listed;
    QList<ChineseVoice> found;
    const QList<QLocale> locales = synth->availableLocales();
    for (const QLocale &locale : locales) {
        const QString code = locale.name().section(u'_', 0, 0);
        if (!code.startsWith(u"zh") && code != u"yue" && code != u"cmn" && code != u"hak" && locale != QLocale::c())
            continue;
        synth->setLocale(locale);
        const QList<QVoice> voices = synth->availableVoices();
        for (const QVoice &v : voices) {
            if (v.name().contains(u'+')) // "Chinese (Mandarin…)+Annie": the same voice, retouched
                continue;
            listed.append({v.name(), SpeechVoices::synthLocaleOf(v.name(), locale.name())});
            found.append({locale, v});
        }
    }
    const int pick = SpeechVoices::chineseSynthVoice(listed);
    cache = pick < 0 ? std::nullopt : std::optional(found.at(pick));
    return *cache;
}

QTextToSpeech *makeChineseSynth(QObject *parent)
{
    if (!QTextToSpeech::availableEngines().contains(QStringLiteral("speechd")))
        return nullptr;
    auto *synth = new QTextToSpeech(QStringLiteral("speechd"), parent);
    const auto voice = synth->state() == QTextToSpeech::Error ? std::nullopt : chineseVoice(synth);
    if (!voice) {
        delete synth;
        return nullptr;
    }
    synth->setLocale(voice->locale);
    synth->setVoice(voice->voice);
    return synth;
}

// The speech library's address: SPEECHD_ADDRESS ("unix_socket[:path]" or
// "inet_socket[:host[:port]]"), else its socket in the runtime folder.
struct ServiceAddress {
    QString path; // a unix socket, or empty for host and port
    QString host;
    quint16 port = 0;
};

ServiceAddress serviceAddress()
{
    const QString given = qEnvironmentVariable("SPEECHD_ADDRESS");
    const QString method = given.section(u':', 0, 0);
    if (method == u"inet_socket") {
        const QString host = given.section(u':', 1, 1);
        const quint16 port = given.section(u':', 2, 2).toUShort();
        return {{}, host.isEmpty() ? QStringLiteral("127.0.0.1") : host, port == 0 ? quint16(6560) : port};
    }
    if (method == u"unix_socket" && !given.section(u':', 1).isEmpty())
        return {given.section(u':', 1), {}, 0};
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QDir::homePath() + QStringLiteral("/.cache");
    return {runtime + QStringLiteral("/speech-dispatcher/speechd.sock"), {}, 0};
}

// Sends one command and reads its reply up to the closing line ("NNN text"); false when the
// reply is not a success or does not come before the deadline.
bool command(QIODevice &socket, const QByteArray &line, const QDeadlineTimer &deadline)
{
    socket.write(line + "\r\n");
    QByteArray reply;
    for (;;) {
        while (socket.canReadLine()) {
            reply = socket.readLine();
            if (reply.size() >= 4 && reply.at(3) == ' ')
                return reply.startsWith('2');
        }
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            return false;
    }
}

bool greetAndAsk(QIODevice &socket, const QDeadlineTimer &deadline)
{
    return command(socket, "SET SELF CLIENT_NAME \"voze:desk:probe\"", deadline)
        && command(socket, "LIST OUTPUT_MODULES", deadline);
}

} // namespace

// Lives on the service's thread; everything here may wait on the speech service for good.
class SpeechServiceWorker final : public QObject {
public:
    explicit SpeechServiceWorker(SpeechService *service) : m_service(service) {}

    // One synthesizer for every slot, kept while any slot is open: making one lists all the
    // service's voices (seconds), and the speech library hands each of its events to every
    // synthesizer of the process anyway. One in error is made anew. The slot that read last
    // hears its states.
    QTextToSpeech *ready(int slot)
    {
        if (m_synth && m_synth->state() == QTextToSpeech::Error) {
            delete m_synth;
            m_synth = nullptr;
        }
        if (!m_synth) {
            QElapsedTimer listing;
            listing.start();
            m_synth = makeChineseSynth(this);
            if (m_synth) {
                LiveProof::appendLocked(QStringLiteral("status speak service voices listed ms=%1\n").arg(listing.elapsed()));
                QObject::connect(m_synth, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State state) {
                    const int slot = m_reader;
                    const quint64 serial = m_serial;
                    SpeechService *service = m_service;
                    QMetaObject::invokeMethod(
                        service, [service, slot, serial, state] { Q_EMIT service->stateChanged(slot, serial, int(state)); },
                        Qt::QueuedConnection);
                });
            }
        }
        if (m_synth)
            m_open.insert(slot);
        return m_synth;
    }
    QTextToSpeech *synth(int slot) { return m_open.contains(slot) ? m_synth : nullptr; }
    void setSerial(int slot, quint64 serial)
    {
        m_reader = slot;
        m_serial = serial;
    }
    void close(int slot)
    {
        m_open.erase(slot);
        if (m_open.empty())
            closeAll();
    }
    void closeAll()
    {
        delete m_synth;
        m_synth = nullptr;
        m_open.clear();
    }

private:
    SpeechService *m_service;
    QTextToSpeech *m_synth = nullptr;
    std::set<int> m_open;
    int m_reader = 0;      // the slot that read last
    quint64 m_serial = 0;  // and its say
};

SpeechService &SpeechService::shared()
{
    // Never destroyed: its thread may be held by the service to the end of the process.
    static SpeechService *const service = new SpeechService;
    return *service;
}

SpeechService::SpeechService()
{
    m_clock.start();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("speech-service"));
    m_worker = new SpeechServiceWorker(this);
    m_worker->moveToThread(m_thread);
    m_thread->start();
    // The speech library writes to the service's socket without guarding against a service
    // that went away meanwhile (quit, crashed, killed): the write fails there instead of
    // ending the desk. First in the thread's queue, before any call.
    QMetaObject::invokeMethod(
        m_worker,
        [] {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        },
        Qt::QueuedConnection);
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { shutdown(quitWait); });
}

int SpeechService::newSlot()
{
    return ++m_slots;
}

bool SpeechService::busy() const
{
    return !m_sentAt.empty() && m_clock.elapsed() - m_sentAt.front() > stuckAfter.count();
}

void SpeechService::send(std::function<void(SpeechServiceWorker &)> job, bool counted)
{
    if (m_shutDown)
        return;
    if (counted)
        m_sentAt.push_back(m_clock.elapsed());
    else
        ++m_warming;
    SpeechServiceWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [this, worker, counted, job = std::move(job)] {
            job(*worker);
            QMetaObject::invokeMethod(
                this,
                [this, counted] {
                    if (!counted)
                        --m_warming;
                    else
                        answered();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void SpeechService::answered()
{
    if (!m_sentAt.empty())
        m_sentAt.pop_front();
}

void SpeechService::open(int slot, SpeechWait<bool> wait)
{
    openSlot(slot, wait, true);
}

void SpeechService::warm(int slot, SpeechWait<bool> wait)
{
    openSlot(slot, wait, false);
}

void SpeechService::openSlot(int slot, SpeechWait<bool> wait, bool counted)
{
    send(
        [slot, wait](SpeechServiceWorker &w) {
            const bool ok = w.ready(slot) != nullptr;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [wait, ok] { wait.give(ok); }, Qt::QueuedConnection);
        },
        counted);
}

void SpeechService::say(int slot, quint64 serial, const QString &text, double rate, SpeechWait<bool> wait)
{
    send([slot, serial, text, rate, wait](SpeechServiceWorker &w) {
        QTextToSpeech *synth = w.synth(slot);
        if (synth) {
            w.setSerial(slot, serial);
            synth->setVolume(1.0);
            synth->setRate(rate);
            synth->say(text);
        }
        const bool asked = synth != nullptr;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [wait, asked] { wait.give(asked); }, Qt::QueuedConnection);
    });
}

void SpeechService::stop(int slot, SpeechWait<bool> wait)
{
    send([slot, wait](SpeechServiceWorker &w) {
        QTextToSpeech *synth = w.synth(slot);
        if (synth)
            synth->stop();
        const bool speaking = synth && synth->state() == QTextToSpeech::Speaking;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [wait, speaking] { wait.give(speaking); },
                                  Qt::QueuedConnection);
    });
}

void SpeechService::stop(int slot)
{
    send([slot](SpeechServiceWorker &w) {
        if (QTextToSpeech *synth = w.synth(slot))
            synth->stop();
    });
}

void SpeechService::close(int slot)
{
    send([slot](SpeechServiceWorker &w) { w.close(slot); });
}

void SpeechService::closeAll()
{
    send([](SpeechServiceWorker &w) { w.closeAll(); });
}

bool SpeechService::answers(std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    const auto ask = [&](auto &socket) {
        const bool answered = socket.waitForConnected(int(limit.count())) && greetAndAsk(socket, deadline);
        socket.abort();
        return answered;
    };
    const ServiceAddress address = serviceAddress();
    if (!address.path.isEmpty()) {
        QLocalSocket socket;
        socket.connectToServer(address.path);
        return ask(socket);
    }
    QTcpSocket socket;
    socket.connectToHost(address.host, address.port);
    return ask(socket);
}

std::chrono::milliseconds SpeechService::ownTime()
{
    // Threads inherit their name, so the speech library's reader is found under its starter's.
    static const QByteArray name = QByteArrayLiteral("speech-service");
    // A thread that ended (the reader of a synthesizer made anew) keeps the time last seen of it,
    // so that the sum only grows.
    static std::mutex lock;
    static std::map<QString, qint64> seen;
    static qint64 ended = 0;
    std::map<QString, qint64> now;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        // "<ns on a processor> <ns waiting for one> <slices>"
        QFile stat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        if (fields.size() >= 2)
            now[task] = fields.at(0).toLongLong() + fields.at(1).toLongLong();
    }
    const std::lock_guard held(lock);
    for (const auto &[task, nanoseconds] : seen) {
        const auto still = now.find(task);
        if (still == now.end() || still->second < nanoseconds) // gone, or its number taken anew
            ended += nanoseconds;
    }
    seen = std::move(now);
    qint64 nanoseconds = ended;
    for (const auto &[task, ns] : seen)
        nanoseconds += ns;
    return std::chrono::milliseconds(nanoseconds / 1'000'000);
}

void SpeechService::shutdown(std::chrono::milliseconds limit)
{
    if (std::exchange(m_shutDown, true))
        return;
    SpeechServiceWorker *worker = m_worker;
    QThread *thread = m_thread;
    QMetaObject::invokeMethod(
        worker,
        [worker, thread] {
            worker->closeAll();
            thread->quit();
        },
        Qt::QueuedConnection);
    // A call still unanswered means the service holds the thread: it is not waited for at all.
    if (!m_sentAt.empty() || m_warming > 0 || !m_thread->wait(QDeadlineTimer(limit)))
        LiveProof::appendLocked(QStringLiteral("status speech service left behind at quit\n"));
}
