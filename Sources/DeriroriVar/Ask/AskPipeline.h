#pragma once
#include "Ask/AnswerReveal.h"
#include "Chat/ChatPlain.h"
#include "Clients/ModelClient.h"
#include "Clients/WeeklyKeySource.h"
#include "Records/ChatMessage.h"
#include "Records/QuestionBox.h"
#include "Services/ModelBook.h"
#include "Services/SecretStore.h"
#include "Session/SessionController.h"
#include "Support/NewestSave.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// One question for the model, as every road hands it to the ask: the text the bubble shows,
// the picture, the system text and what kind of answer is wanted.
struct AskRequest {
    QString user;
    std::optional<QByteArray> jpeg;
    QString system;
    bool grade = false;
    QString visual; // "socratic", "diagram", "animate", or a plain answer
    bool keepFollow = false;
    std::optional<QString> modelUser;   // sent instead of user
    std::optional<QString> restoreText; // back to the composer when refused or failed
    std::optional<QUuid> contextAnchor;
    bool ignoreFollow = false;
    std::optional<QList<QByteArray>> extraJPEGs;
    std::optional<QString> headerModel;
    // user is the desk's own request (a boxed question's), not the pupil's sentence: the tips
    // read no wish of the pupil's in it.
    bool deskWords = false;
};

// The one road from a question to a shown answer: guards and the key wait, the question and
// answer bubbles, the streamed request whose pieces land in the answer bubble, then the
// completion (one visual retry, failover to the built-in presets, diagram, animation and
// grading pages, the length gate, read-aloud and the archive). One answer runs at a time; a
// newer answer, its end or abandonAsk() retire it, and every later piece or step of a retired
// answer changes nothing. Main thread.
class AskPipeline : public SessionController {
    Q_OBJECT
public:
    explicit AskPipeline(SessionStore &store);
    ~AskPipeline() override;

    // With the key load: the questions a quit left waiting for the keyring are back in the
    // drawer, waiting again.
    void bootStep(BootStep step) override;

    [[nodiscard]] QCoro::Task<> ask(AskRequest request);
    // Drops the running answer; its bubble keeps what it has.
    Q_INVOKABLE void abandonAsk();
    // Ends the running model call at once: its connection closes and no more of it is read.
    // Callers retire the answer first, so nothing of the call lands afterwards.
    void stopRequest();
    // Writes the held questions now, on this thread, a restore still under way included: the
    // process ends right after its quit steps, without the teardown that would write them.
    void keepHeld();
    // The selected box, else the last one.
    [[nodiscard]] std::optional<QuestionBox> currentBox() const;
    void stopSpeechForAsk();
    // The pupil's key, the weekly key or the chosen provider can answer now.
    [[nodiscard]] QCoro::Task<bool> canSend();

    // Gives text back to a blank composer.
    void putBack(const std::optional<QString> &text);
    void noteNoKeyAsk(const QString &user, const std::optional<QByteArray> &picture = std::nullopt);
    // Held while a load of what the keyring held back runs (the pupil's key, the login): a
    // question waiting for the keyring goes, or hears that no key came, once the last ends.
    class LateLoad {
    public:
        explicit LateLoad(AskPipeline *ask);
        ~LateLoad();
        LateLoad(const LateLoad &) = delete;
        LateLoad &operator=(const LateLoad &) = delete;

    private:
        QPointer<AskPipeline> m_ask;
    };
    [[nodiscard]] bool holdsQuestion() const { return !m_held.isEmpty(); }
    // Held questions are going out one by one (the keyring answered): the drawer offers Stop.
    [[nodiscard]] bool heldGoing() const { return m_askingHeld && !m_heldPaused; }
    // The pupil stopped them: how many wait, and the drawer offers to send them.
    [[nodiscard]] qsizetype heldStopped() const { return m_heldPaused ? m_held.size() : 0; }
    // Stop while held questions go or wait to go: the one under way is held again, the rest
    // wait until the pupil sends them; the drawer says how many. Whether any were stopped.
    bool stopHeld();
    // The pupil sends the held questions that Stop kept.
    void sendHeld();
    // A line the desk writes about held questions, not a turn of the conversation.
    [[nodiscard]] static bool isHeldNotice(const QString &text);
    void ensureChatOpen(const QString &reason);
    void dropSolveQueue();

    // Where the weekly key is read; the desk's own store unless given.
    void setWeeklyKey(WeeklyKeySource *weekly) { m_weekly = weekly; }
    // The model client answers go through; the desk's own unless given.
    void setModels(ModelClient *models) { m_models = models; }
    [[nodiscard]] AnswerReveal &reveal() { return m_reveal; }

    inline static const QString keyLoadingLine = QStringLiteral("正在读取已保存的密钥…");
    // A question asked while the keyring has not answered: the key may well be there.
    inline static const QString keyringWaitLine =
        QStringLiteral("系统密钥环还没有交出保存的密钥，这道题先留着：解锁密钥环（输入电脑的登录密码）后会自动发出。");
    // The same for a keyring that answers with errors, and one this run cannot reach: nothing
    // to unlock.
    inline static const QString keyringErringWaitLine =
        QStringLiteral("系统密钥环出了错（不是锁着），保存的密钥暂时读不出来，这道题先留着：密钥环恢复正常后会自动发出。");
    inline static const QString keyringUnreachedWaitLine =
        QStringLiteral("系统的会话总线没有回应，这次连不上密钥环，这道题先留着：下次打开本软件、连上密钥环后会自动发出。");
    // The line for a question that waits for the keyring, by why it waits.
    [[nodiscard]] static QString keyringWaitLineFor(const SecretStore &secrets);
    // The pupil cancelled the keyring's prompt: what is missing and how to unlock.
    inline static const QString keyringCancelledLine =
        QStringLiteral("密钥环没有解锁，保存的密钥和账号登录暂时用不了。再问一道题时会再请你解锁：输入电脑的登录密码。");
    // A question asked after that cancel: the prompt comes back once, for this question.
    inline static const QString keyringAskAgainLine =
        QStringLiteral("密钥环还锁着，这道题先留着：在弹出的「解锁密钥环」窗口输入电脑的登录密码，解锁后会自动发出。");
    // That prompt cancelled too: no window is left, so how to have it back.
    inline static const QString keyringCancelledHeldLine =
        QStringLiteral("密钥环没有解锁，这道题先留着。再问一道题时会再请你解锁：输入电脑的登录密码，解锁后会自动发出。");
    // The questions waiting for the keyring, in the data root, so that a quit keeps them.
    inline static const QString heldFileName = QStringLiteral("held_questions.json");
    // A larger one is no file this desk wrote; it is kept aside unread.
    static constexpr qint64 heldFileCap = 64LL * 1024 * 1024;
    // Stop kept the held questions; %1 is how many, and the drawer's button of sendHeldTitle
    // sends them.
    inline static const QString heldStoppedLine =
        QStringLiteral("已停止发出留着的题：还有 %1 道留着。点下面的「发出留着的题」接着发。");
    inline static const QString sendHeldTitle = QStringLiteral("发出留着的题");
    // While they go; %1 is how many are left.
    inline static const QString heldGoingLine = QStringLiteral("正在发出留着的题（还有 %1 道）");
    inline static const QString animatePlaceholder = QStringLiteral("动画生成中…");
    inline static const QString diagramPlaceholder = QStringLiteral("图示生成中…");
    static constexpr double plainTimeout = 60;
    static constexpr double longTimeout = 120;
    static constexpr int longMaxTokens = 8192;
    // The length gate never asks for fewer characters than this.
    static constexpr int minimumFloor = 100;

Q_SIGNALS:
    // Requests to the features that own these: read a bubble aloud, stop reading, keep the
    // picture as a suspected false trigger, show a picture or drawing, open a lesson page,
    // note a dialog-skill reply, file the conversation.
    void speakRequested(const QString &text, const QUuid &messageID, bool forceComputer);
    void stopSpeakingRequested();
    void misTouchNoted();
    void chatShotRequested(const std::optional<QByteArray> &image, const QString &svg, bool actualSize);
    void visualPageRequested(const QString &url);
    void skillReplyNoted(const QString &text, const QString &user);
    void archiveRequested();
    // The questions a quit left held are back in the drawer: filed as the conversation they
    // belong to.
    void heldRestoredToDrawer();
    void heldFlowChanged();

private:
    // What one answer carries from its request to its end.
    struct Answer {
        QUuid token;
        QUuid bubbleID;
        QString system;
        QString modelText;
        bool tutorRule = false;
        bool score = false;
        AskRequest request;
        QString key; // the pupil's key as it was when the answer started
        bool held = false; // a held question's: its answer stands under its question
    };
    enum class Stage { First, VisualRetry, Failover, Expansion };

    [[nodiscard]] bool current(const Answer &answer) const;
    void refuse(const AskRequest &request);
    // What became of one ask: refused or deferred with nothing shown (Refused), held for the
    // keyring (Held), told that it cannot go (Told, filed), answered or its failure told
    // (Answered, filed), or retired before its end (Retired).
    enum class Sent { Refused, Held, Told, Answered, Retired };
    // The one road of ask(); held: the held question it sends, which stays held unless told
    // or answered.
    QCoro::Task<Sent> send(AskRequest request, std::optional<QUuid> heldQuestion);
    // The held answer under way, if any, ends and its question is held again.
    void retireHeld();
    void showHeldLine(const QString &line);
    // Keeps the question until the keyring answers, after any held before it, and files it in
    // the history so that a desk quit meanwhile keeps it.
    void holdForKeyring(const AskRequest &request);
    void askHeldIfSettled();
    QCoro::Task<> askHeld();
    // Writes the held questions to heldFileName off the main thread (none: the file goes).
    void saveHeld();
    // Reads heldFileName off the main thread, once, and puts what it held back in one go.
    void restoreHeld();
    struct HeldRead;
    [[nodiscard]] static HeldRead readHeld(const QString &path, const QDateTime &now);
    void heldRestored(HeldRead read);
    // intoBubble: the pieces show in the answer bubble as they come; a rewrite of a whole
    // answer is held until it is whole itself.
    [[nodiscard]] QCoro::Task<ModelClient::Reply> pull(const Answer &answer, QString base, QString model, QString key,
                                                       QString modelText, bool score, bool intoBubble = true);
    // The length gate's rewrite: the first answer stays unless the rewrite came back whole.
    QCoro::Task<> expand(Answer answer, ModelClient::Reply first, QString previous, int minimum, bool graded);
    void onPiece(const Answer &answer, const QString &text, const QString &reasoning);
    // A streamed text waiting to be shown: its answer and its place in the order of pieces.
    struct Piece {
        Answer answer;
        QString text;
        QString reasoning;
        quint64 order = 0;
    };
    // Sanitises the waiting piece off the main thread, one at a time; the newest piece wins.
    void sanitizeNext();
    // A sanitised piece into its bubble, unless a newer one is there already.
    void showPiece(const Piece &piece, const PlainText &plain);
    // The answer's newest piece shown before its reply is settled.
    [[nodiscard]] QCoro::Task<> showLastPiece(Answer answer);
    QCoro::Task<> complete(Answer answer, ModelClient::Reply reply);
    // The bubble of this answer after a stage: text, pictures and pages. Whether it graded.
    void settleBubble(const Answer &answer, const ModelClient::Reply &reply, const QString &errorText, bool &graded);
    void finish(const Answer &answer, const ModelClient::Reply &reply, const QString &errorText, bool graded);
    [[nodiscard]] std::optional<qsizetype> rowOf(const QUuid &id) const;
    void editBubble(const QUuid &id, const std::function<void(ChatMessage &)> &edit);

    [[nodiscard]] ModelClient &models() const;

    AnswerReveal m_reveal;
    // The model call in flight, if any.
    std::shared_ptr<HttpClient::Stopper> m_call;
    struct Pieces {
        std::optional<Piece> newest;
        bool waiting = false; // the newest is not handed to the worker yet
        bool working = false;
        quint64 shown = 0; // the order of the newest piece shown
    } m_pieces;
    WeeklyKeySource *m_weekly;
    ModelClient *m_models = nullptr;
    // The questions waiting for the keyring, oldest first, with the bubbles that stand for each,
    // and the one notice that says why they wait.
    struct Held {
        AskRequest request;
        QUuid question;
    };
    QList<Held> m_held;
    QUuid m_heldNotice;
    bool m_askingHeld = false;
    bool m_heldPaused = false; // Stop kept them
    bool m_quitting = false;
    int m_pupilAsks = 0; // the pupil's asks being set up: no held one starts meanwhile
    // The held answer under way: its token and answer bubble.
    QUuid m_heldToken;
    QUuid m_heldBubble;
    QUuid m_heldAsked; // its question bubble, when it had none held in the drawer
    QUuid m_finished; // the token of the last answer that finished
    bool m_restoring = false;        // the file is being read
    bool m_restored = false;         // it was, this run
    bool m_saveAfterRestore = false; // a question was held while it was read
    bool m_heldLeft = false;         // an unreadable file stayed in place: not written over
    std::shared_ptr<HeldRead> m_heldRead; // what the running restore reads into
    int m_lateLoads = 0;
    NewestSave m_heldSave{QStringLiteral("voze-held")};
};
