#include "Keyring.h"

#include "Support/LiveProof.h"

#include <QDebug>
#include <QObject>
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
                 std::optional<std::chrono::milliseconds> firstWait)
    : m_timeout(timeout)
    , m_firstWait(std::min(firstWait.value_or(timeout), timeout))
    , m_whenAbsent(whenAbsent)
    , m_clock(std::move(clock))
    , m_guard(std::make_unique<QObject>())
{
}

Keyring::~Keyring() = default;

void Keyring::askAgain()
{
    m_unansweredAt.reset();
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
    // Another job would only queue behind the one still unanswered.
    if (quiet()) {
        delete job;
        co_return Answer{};
    }
    // The job deletes itself once finished, also when we stopped waiting for it before.
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never a plain file
    job->setKey(account);
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, m_answeredOnce ? m_timeout : m_firstWait);
    if (!finished) {
        m_unansweredAt = m_clock.elapsedMs();
        // A locked keyring answers once it is unlocked; that answer still counts.
        QObject::connect(job, &QKeychain::Job::finished, m_guard.get(), [this](QKeychain::Job *late) {
            if (!nobodyThere(late->error()))
                noteAnswer(true);
        });
        noteAnswer(false);
        co_return Answer{};
    }
    Answer answer{job->error(), {}};
    if (auto *read = dynamic_cast<QKeychain::ReadPasswordJob *>(job); read && answer.error == QKeychain::NoError)
        answer.text = read->textData();
    // A keyring that refused (locked, denied) did answer; the rest means nobody is there.
    const bool nobody = nobodyThere(answer.error);
    if (nobody)
        m_absent = true;
    noteAnswer(!nobody);
    if (answer.error != QKeychain::NoError && answer.error != QKeychain::EntryNotFound)
        qWarning().noquote() << QStringLiteral("keyring:") << job->errorString(); // never the secret
    co_return answer;
}

void Keyring::noteAnswer(bool answered)
{
    const bool was = m_available.exchange(answered);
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
