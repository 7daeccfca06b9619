#pragma once
#include "Services/SecretStore.h"

#include <atomic>
#include <chrono>

namespace QKeychain {
class Job;
}

// The desktop keyring (the Secret Service, through QtKeychain), awaited: each call starts a
// job and resumes when the job has finished, so the caller's thread is never blocked. Use it
// from one thread with a running event loop (the main thread in the desk; QtKeychain keeps
// its job queue on the first thread that used it); its tasks complete there. A job that gives
// no answer within the time-out (a locked keyring asking for a password nobody types) counts
// as failed; jobs still run one after another in the order they were started. No plain-file
// fallback of its own: where no Secret Service answers, the keyring says so once (a warning
// and one status trace line, worded for what its owner does instead) and isAvailable() turns
// false. That answer is kept for the rest of the run and no further job starts: each would try
// to reach a bus again and fail the same way. A job that only timed out is not kept.
class Keyring final : public SecretStore {
public:
    // What the owner does with secrets while no Secret Service answers.
    enum class WhenAbsent { KeepNothing, OwnerFile };

    explicit Keyring(std::chrono::milliseconds timeout = std::chrono::seconds(5),
                     WhenAbsent whenAbsent = WhenAbsent::KeepNothing);

    QCoro::Task<std::optional<QString>> read(QString service, QString account) override;
    QCoro::Task<bool> write(QString service, QString account, QString secret) override;
    QCoro::Task<bool> remove(QString service, QString account) override;

    // False from the first job that found no Secret Service (for the rest of the run) or got no
    // answer in time (until a job gets an answer again). Readable from any thread.
    [[nodiscard]] bool isAvailable() const { return m_available; }
    inline static const QString missingLine = QStringLiteral("status keyring missing: secrets are not kept\n");
    inline static const QString fileLine = QStringLiteral("status keyring missing: secrets kept in an owner-only file\n");

private:
    struct Answer;
    QCoro::Task<Answer> run(QKeychain::Job *job, QString account);
    void noteAnswer(bool answered);

    std::chrono::milliseconds m_timeout;
    WhenAbsent m_whenAbsent;
    std::atomic<bool> m_available{true};
    std::atomic<bool> m_absent{false}; // no Secret Service this run
    std::atomic<bool> m_told{false};
};
