#include "Keyring.h"

#include "Support/LiveProof.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QMap>
#include <QDebug>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

struct Keyring::Answer {
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

namespace {
// A keyring that answered with one of these is not there at all.
bool nobodyThere(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented || error == QKeychain::OtherError;
}
}

Keyring::Keyring(std::chrono::milliseconds timeout, WhenAbsent whenAbsent, Clock clock,
                 std::optional<std::chrono::milliseconds> firstWait, BusAway busAway)
    : m_timeout(timeout)
    , m_firstWait(std::min(firstWait.value_or(timeout), timeout))
    , m_whenAbsent(whenAbsent)
    , m_clock(std::move(clock))
    , m_busAway(std::move(busAway))
    , m_guard(std::make_unique<QObject>())
{
}

Keyring::~Keyring() = default;

void Keyring::askAgain()
{
    m_unansweredAt.reset();
}

void Keyring::askForPupil()
{
    m_unansweredAt.reset();
    if (!std::exchange(m_withheld, false) || !m_withheldEntry)
        return;
    // One prompt, for the entry the pupil's cancel left unread; an unlock tells every owner.
    const auto [service, account] = *m_withheldEntry;
    QCoro::connect(read(service, account), m_guard.get(), [](const std::optional<QString> &) {});
}

QCoro::Task<bool> Keyring::cancelledPrompt(int error, QString service, QString account)
{
    if (error != QKeychain::EntryNotFound && error != QKeychain::AccessDenied)
        co_return false;
    // The entry is there but locked: its unlock prompt was cancelled. A locked collection alone
    // says nothing, since an entry never written is not found either, and without a prompt.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    ask << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("server"), service}, {QStringLiteral("user"), account}});
    // A Secret Service silent past the limit counts as no cancel.
    const std::optional<QDBusMessage> reply = co_await askBus(ask);
    if (!reply || reply->arguments().size() < 2)
        co_return false;
    co_return !qdbus_cast<QList<QDBusObjectPath>>(reply->arguments().at(1)).isEmpty();
}

QCoro::Task<std::optional<QDBusMessage>> Keyring::askBus(QDBusMessage ask)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return std::nullopt;
    // Owned by the guard: once the keyring is gone, nothing resumes here.
    QPointer<QObject> guard(m_guard.get());
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, int(lockedAskLimit.count())), m_guard.get());
    co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
    if (!guard)
        co_return std::nullopt;
    watcher->deleteLater();
    QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return std::nullopt;
    co_return reply;
}

void Keyring::withhold(const QString &service, const QString &account)
{
    m_withheldEntry = {service, account};
    m_available = false;
    if (std::exchange(m_withheld, true))
        return;
    LiveProof::appendLocked(withheldLine);
    QTimer::singleShot(0, m_guard.get(), [this] { tellWithheld(); });
}

void Keyring::lateAnswer(int error, const QString &service, const QString &account)
{
    QCoro::connect(cancelledPrompt(error, service, account), m_guard.get(), [this, service, account](bool cancelled) {
        if (cancelled)
            withhold(service, account);
        else
            noteAnswer(true);
    });
}

bool Keyring::quiet() const
{
    return m_unansweredAt && m_clock.elapsedMs() - *m_unansweredAt < quietFor.count();
}

QCoro::Task<Keyring::Answer> Keyring::run(QKeychain::Job *job, QString account)
{
    if (m_absent) {
        delete job; // never started
        co_return Answer{QKeychain::NoBackendAvailable, {}};
    }
    // Another job would only queue behind the one still unanswered; after a cancel, only the
    // pupil asks the keyring again.
    if (quiet() || m_withheld) {
        delete job;
        co_return Answer{};
    }
    const QString service = job->service();
    // The job deletes itself once finished, also when we stopped waiting for it before.
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never a plain file
    job->setKey(account);
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, m_answeredOnce ? m_timeout : m_firstWait);
    if (!finished) {
        m_unansweredAt = m_clock.elapsedMs();
        // A locked keyring answers once it is unlocked; that answer still counts, and so does
        // a cancel of its prompt.
        QObject::connect(job, &QKeychain::Job::finished, m_guard.get(), [this, service, account](QKeychain::Job *late) {
            if (!nobodyThere(late->error()))
                lateAnswer(late->error(), service, account);
        });
        noteAnswer(false);
        co_return Answer{};
    }
    Answer answer{job->error(), {}};
    const QString errorText = job->errorString();
    if (auto *read = dynamic_cast<QKeychain::ReadPasswordJob *>(job); read && answer.error == QKeychain::NoError)
        answer.text = read->textData();
    // A keyring that refused (locked, denied) did answer; the rest means nobody is there,
    // unless a Secret Service owns its name and answered with an error (a method it does not
    // know, a failure of its own): what it holds is then unknown, as with one that is silent.
    bool nobody = nobodyThere(answer.error);
    if (nobody) {
        QPointer<QObject> guard(m_guard.get());
        const bool owned = co_await serviceOwned();
        if (!guard)
            co_return Answer{};
        if (owned) {
            m_unansweredAt = m_clock.elapsedMs();
            noteAnswer(false, Unknown::Erring);
            qWarning().noquote() << QStringLiteral("keyring:") << errorText; // never the secret
            co_return Answer{};
        }
        // No Secret Service reached because the bus itself was not: unknown, not absent.
        if (m_busAway && m_busAway()) {
            m_unansweredAt = m_clock.elapsedMs();
            noteAnswer(false, Unknown::Unreached);
            co_return Answer{};
        }
        m_absent = true;
    }
    if (!nobody) {
        QPointer<QObject> guard(m_guard.get());
        const bool cancelled = co_await cancelledPrompt(answer.error, service, account);
        if (!guard)
            co_return Answer{};
        if (cancelled) {
            withhold(service, account);
            co_return Answer{};
        }
    }
    noteAnswer(!nobody);
    if (answer.error != QKeychain::NoError && answer.error != QKeychain::EntryNotFound)
        qWarning().noquote() << QStringLiteral("keyring:") << errorText; // never the secret
    co_return answer;
}

QCoro::Task<bool> Keyring::serviceOwned()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << QStringLiteral("org.freedesktop.secrets");
    const std::optional<QDBusMessage> reply = co_await askBus(ask);
    co_return reply && !reply->arguments().isEmpty() && reply->arguments().first().toBool();
}

void Keyring::noteAnswer(bool answered, Unknown why)
{
    const bool was = m_available.exchange(answered);
    if (!answered)
        m_unknown = why;
    if (answered) {
        m_answeredOnce = true;
        m_unansweredAt.reset();
        // Told after the current call has its answer, so the owner's reads queue behind it.
        if (!was && !m_absent)
            QTimer::singleShot(0, m_guard.get(), [this] { tellAnswering(); });
        return;
    }
    if (m_told.exchange(true))
        return;
    // Nothing is said of a file: what the keyring holds is unknown, not gone.
    if (why == Unknown::Erring) {
        LiveProof::appendLocked(erringLine);
        return;
    }
    if (why == Unknown::Unreached) {
        LiveProof::appendLocked(unreachedLine);
        return;
    }
    if (m_whenAbsent == WhenAbsent::OwnerFile) {
        qWarning().noquote() << QStringLiteral("keyring: no Secret Service answers; secrets are kept in a file only this user can read");
        LiveProof::appendLocked(fileLine);
        return;
    }
    qWarning().noquote() << QStringLiteral("keyring: no Secret Service answers; secrets are not kept");
    LiveProof::appendLocked(missingLine);
}

QCoro::Task<std::optional<QString>> Keyring::read(QString service, QString account)
{
    const Answer answer = co_await run(new QKeychain::ReadPasswordJob(service), account);
    if (answer.error != QKeychain::NoError)
        co_return std::nullopt;
    co_return answer.text;
}

QCoro::Task<bool> Keyring::write(QString service, QString account, QString secret)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setTextData(secret);
    const Answer answer = co_await run(job, account);
    co_return answer.error == QKeychain::NoError;
}

QCoro::Task<bool> Keyring::remove(QString service, QString account)
{
    const Answer answer = co_await run(new QKeychain::DeletePasswordJob(service), account);
    const QKeychain::Error error = answer.error;
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}
