#pragma once
#include "Services/SecretStore.h"
#include "Support/Clock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QDBusMessage;

namespace QKeychain {
class Job;
}

// The desktop keyring (the Secret Service, through QtKeychain), awaited: each call starts a
// job and resumes when the job has finished, so the caller's thread is never blocked. Use it
// from one thread with a running event loop (the main thread in the desk; QtKeychain keeps
// its job queue on the first thread that used it); its tasks complete there. A job that gives
// no answer within the time-out (a locked keyring asking for a password nobody types) counts
// as failed; jobs still run one after another in the order they were started. Until the
// keyring has answered once this run a call waits at most firstWait when one is given, so a
// locked keyring does not hold a start. After a call went unanswered, calls fail at once
// without a job until the owner asks again (the pupil acted) or quietFor has passed; the
// abandoned job still counts when it finishes, and an answer after such a spell is told
// (whenAnswering). A prompt the pupil cancels is the pupil's answer, though the keyring reports
// it as an entry not found: while the entry stays locked, the call gets nothing, the
// keyring counts as withheld (not answering) and starts no job until the pupil asks for
// something that needs it (askForPupil), which brings one prompt back. No
// plain-file fallback of its own: where no Secret Service answers, the keyring says so once (a
// warning and one status trace line, worded for what its owner does instead) and
// isAvailable() turns false. That answer is kept for the rest of the run and no further job
// starts: each would try to reach a bus again and fail the same way. A Secret Service that owns
// its name and answers with an error counts as unanswered, like a silent one: nothing it holds
// is taken for gone. So does a keyring not reached because its owner runs without a session bus
// that is there (busAway: one that did not answer at the start): absent is only a bus that
// answers with no Secret Service on it, or no bus at all.
class Keyring final : public SecretStore {
public:
    // What the owner does with secrets while no Secret Service answers.
    enum class WhenAbsent { KeepNothing, OwnerFile };
    static constexpr std::chrono::milliseconds quietFor{60000};
    static constexpr std::chrono::milliseconds lockedAskLimit{2000};
    // True while the session bus is there but not reached this run; asked on the keyring's
    // thread, so it must not wait.
    using BusAway = std::function<bool()>;

    explicit Keyring(std::chrono::milliseconds timeout = std::chrono::seconds(5),
                     WhenAbsent whenAbsent = WhenAbsent::KeepNothing, Clock clock = Clock::system(),
                     std::optional<std::chrono::milliseconds> firstWait = std::nullopt, BusAway busAway = {});
    ~Keyring() override;
    Keyring(const Keyring &) = delete;
    Keyring &operator=(const Keyring &) = delete;

    QCoro::Task<std::optional<QString>> read(QString service, QString account) override;
    QCoro::Task<bool> write(QString service, QString account, QString secret) override;
    QCoro::Task<bool> remove(QString service, QString account) override;
    [[nodiscard]] bool answering() const override { return m_available || m_absent; }
    void askAgain() override;
    [[nodiscard]] bool withheld() const override { return m_withheld; }
    [[nodiscard]] Unknown unknownAs() const override { return m_unknown; }
    void askForPupil() override;

    // False from the first job that found no Secret Service (for the rest of the run) or got no
    // answer in time (until a job gets an answer again). Readable from any thread.
    [[nodiscard]] bool isAvailable() const { return m_available; }
    inline static const QString missingLine = QStringLiteral("status keyring missing: secrets are not kept\n");
    inline static const QString fileLine = QStringLiteral("status keyring missing: secrets kept in an owner-only file\n");
    inline static const QString erringLine =
        QStringLiteral("status keyring answers with errors: what it holds is unknown\n");
    inline static const QString withheldLine = QStringLiteral("status keyring prompt cancelled\n");
    inline static const QString unreachedLine =
        QStringLiteral("status keyring unreached: the session bus did not answer; what it holds is unknown\n");

private:
    struct Answer;
    QCoro::Task<Answer> run(QKeychain::Job *job, QString account);
    [[nodiscard]] bool quiet() const;
    // why: what kept an answer from coming, when none came.
    void noteAnswer(bool answered, Unknown why = Unknown::Waiting);
    // A call on the session bus, awaited without blocking: its reply; none without a bus, with an
    // error, past lockedAskLimit or once the keyring is gone.
    [[nodiscard]] QCoro::Task<std::optional<QDBusMessage>> askBus(QDBusMessage ask);
    // Whether a Secret Service owns its name on the session bus; no within lockedAskLimit.
    [[nodiscard]] QCoro::Task<bool> serviceOwned();
    // A refusal or an entry not found while the Secret Service keeps that entry locked: the
    // pupil cancelled its prompt. Asked without blocking, given lockedAskLimit.
    [[nodiscard]] QCoro::Task<bool> cancelledPrompt(int error, QString service, QString account);
    void lateAnswer(int error, const QString &service, const QString &account);
    void withhold(const QString &service, const QString &account);

    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_firstWait;
    WhenAbsent m_whenAbsent;
    Clock m_clock;
    BusAway m_busAway;
    Unknown m_unknown = Unknown::Waiting;
    std::atomic<bool> m_available{true};
    std::atomic<bool> m_absent{false}; // no Secret Service this run
    std::atomic<bool> m_told{false};
    bool m_answeredOnce = false;
    std::optional<qint64> m_unansweredAt; // monotonic ms of the last call given up on
    bool m_withheld = false;
    std::optional<std::pair<QString, QString>> m_withheldEntry; // service, account
    std::unique_ptr<QObject> m_guard; // receives the late ends of jobs; gone with the keyring
};
