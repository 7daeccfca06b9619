#include "Keyring.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <atomic>
#include <condition_variable>

namespace {

enum class Op { Read, Write, Remove };

// Filled by the job on the worker thread; shared, so a caller that gave up leaves it safely.
struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// The one thread all keyring jobs run on. QtKeychain queues its jobs per thread and needs a
// running event loop for the D-Bus replies, which callers' threads may not have. The thread
// ends when the application object goes away; later calls fail at once.
class Worker {
public:
    static Worker &instance()
    {
        static Worker *worker = new Worker; // lives as long as the process
        return *worker;
    }

    bool post(std::function<void()> fn)
    {
        std::lock_guard guard(m_mutex);
        if (m_stopped)
            return false;
        return QMetaObject::invokeMethod(&m_context, std::move(fn), Qt::QueuedConnection);
    }

private:
    Worker()
    {
        m_thread.setObjectName(QStringLiteral("keyring"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
        qAddPostRoutine([] { instance().stop(); });
    }

    void stop()
    {
        {
            std::lock_guard guard(m_mutex);
            m_stopped = true;
        }
        m_thread.quit();
        m_thread.wait();
    }

    std::mutex m_mutex;
    bool m_stopped = false;
    QThread m_thread;
    QObject m_context;
};

QKeychain::Job *makeJob(Op op, const QString &service, const QString &secret)
{
    switch (op) {
    case Op::Read:
        return new QKeychain::ReadPasswordJob(service);
    case Op::Write: {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setTextData(secret);
        return job;
    }
    case Op::Remove:
        return new QKeychain::DeletePasswordJob(service);
    }
    return nullptr;
}

std::shared_ptr<Outcome> run(Op op, const QString &service, const QString &account, const QString &secret,
                             std::chrono::milliseconds timeout)
{
    auto outcome = std::make_shared<Outcome>();
    const bool posted = Worker::instance().post([outcome, op, service, account, secret] {
        QKeychain::Job *job = makeJob(op, service, secret);
        job->setAutoDelete(true);
        job->setInsecureFallback(false); // never a plain file
        job->setKey(account);
        QObject::connect(job, &QKeychain::Job::finished, [outcome, op](QKeychain::Job *finished) {
            std::lock_guard guard(outcome->mutex);
            outcome->error = finished->error();
            if (outcome->error != QKeychain::NoError && outcome->error != QKeychain::EntryNotFound)
                qWarning().noquote() << QStringLiteral("keyring:") << finished->errorString(); // never the secret
            if (op == Op::Read)
                outcome->text = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
            outcome->finished = true;
            outcome->done.notify_all();
        });
        job->start();
    });
    if (!posted)
        return outcome;
    std::unique_lock lock(outcome->mutex);
    outcome->done.wait_for(lock, timeout, [&] { return outcome->finished; });
    return outcome;
}

// Copies what a caller needs while the job may still write into the shared record.
struct Result {
    QKeychain::Error error;
    QString text;
};

Result finish(const std::shared_ptr<Outcome> &outcome)
{
    std::lock_guard guard(outcome->mutex);
    if (!outcome->finished)
        return {QKeychain::OtherError, {}};
    return {outcome->error, outcome->text};
}
}

Keyring::Keyring(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
}

std::optional<QString> Keyring::read(const QString &service, const QString &account)
{
    const Result result = finish(run(Op::Read, service, account, {}, m_timeout));
    if (result.error != QKeychain::NoError)
        return std::nullopt;
    return result.text;
}

bool Keyring::write(const QString &service, const QString &account, const QString &secret)
{
    return finish(run(Op::Write, service, account, secret, m_timeout)).error == QKeychain::NoError;
}

bool Keyring::remove(const QString &service, const QString &account)
{
    const QKeychain::Error error = finish(run(Op::Remove, service, account, {}, m_timeout)).error;
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

std::shared_ptr<SecretBackend> Keyring::shared()
{
    static const std::shared_ptr<SecretBackend> keyring = std::make_shared<Keyring>();
    return keyring;
}

namespace Secrets {

namespace {
std::mutex s_mutex;
std::shared_ptr<SecretBackend> s_installed;
}

void install(std::shared_ptr<SecretBackend> backend)
{
    std::lock_guard guard(s_mutex);
    s_installed = std::move(backend);
}

std::shared_ptr<SecretBackend> backend()
{
    {
        std::lock_guard guard(s_mutex);
        if (s_installed)
            return s_installed;
    }
    return Keyring::shared();
}
}
