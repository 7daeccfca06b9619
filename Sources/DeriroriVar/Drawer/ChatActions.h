#pragma once
#include "Chat/ChatPlain.h"
#include "Records/ChatMessage.h"
#include "Session/SessionController.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// What the pupil does with the conversation from the drawer, the phone, the voice and the
// keys: explain a reply again (a Socratic walk, a mind map, a lesson, a grading), take the next
// step, ask a tutor for the final answer, stop, start anew, retry, follow one graded question,
// drop the staged picture and copy the last reply. Actions that ask the model capture what
// they read now and ask from a task; most do nothing while an answer runs. Main thread.
class ChatActions : public SessionController {
    Q_OBJECT
public:
    // How a page is opened in the pupil's browser; the desktop's own opener unless given.
    using OpenURL = std::function<void(const QUrl &url)>;

    explicit ChatActions(SessionStore &store);
    void setOpenURL(OpenURL openURL) { m_openURL = std::move(openURL); }

    // kind: "grade", "socratic", "animate" or "diagram".
    // asked: the pupil's own words that asked for it ("用动画讲"), which their bubble shows; a
    // button or a key leaves it empty and the bubble names the request.
    Q_INVOKABLE void explain(const QString &kind, const QString &asked = QString());
    // A null anchor continues from the followed reply, else from the last answer.
    Q_INVOKABLE void continueStep(const QUuid &anchorID = QUuid());
    Q_INVOKABLE void requestBubbleAnswer(const QUuid &messageID);
    // The running answer stops; a streaming bubble keeps what it had, marked as stopped.
    Q_INVOKABLE void stopSolving();
    Q_INVOKABLE void newConversation();
    Q_INVOKABLE void retryLast();
    void followGradeItem(const QUuid &messageID, const ChatPlain::GradeItem &item, qsizetype index);
    Q_INVOKABLE void toggleAutoGradePages();
    Q_INVOKABLE void removePendingShot();
    // Copies the last reply as plain text and checks it by reading it back.
    Q_INVOKABLE void proveCopyLast();

    // The text of the newest answer with real content: no notice of the desk's own, no
    // placeholder, stop or failure line.
    [[nodiscard]] static QString lastExplainedReply(const QList<ChatMessage> &messages);
    // What a stopped streaming bubble keeps: its text with the stop line under it, or the stop
    // line alone when nothing real had come (a drawing's or lesson's placeholder included).
    [[nodiscard]] static QString stoppedText(const QString &streamed);

    inline static const QString stoppedStatus = QStringLiteral("已停止。");
    inline static const QString newConversationLine = QStringLiteral("新对话已开始");
    inline static const QString nothingToRetry = QStringLiteral("没有可重试的提问");
    inline static const QString animateNeedsReply = QStringLiteral("先有一条讲解，再做动画。");
    inline static const QString diagramNeedsReply = QStringLiteral("先有一条讲解，再画脑图。");
    inline static const QString answerNeedsLogin =
        QStringLiteral("查看答案需先登录：已打开网页登录页，可在「设置 → 系统 → 账号服务」填入 6 位验证码");
    // Signed in, but the keyring has not handed over the token yet: no new sign-in is needed.
    inline static const QString answerNeedsKeyring =
        QStringLiteral("查看答案要用账号登录：登录凭据还在密钥环里，解锁密钥环（输入电脑的登录密码）后再点「答案」。");
    inline static const QString autoGradeOn = QStringLiteral("已记下自动多页批改。放稳后连着批这一圈还没接上。");
    inline static const QString autoGradeOff = QStringLiteral("已结束自动批改");
    inline static const QString shotRemoved = QStringLiteral("题图已移除");
    inline static const QString copied = QStringLiteral("已复制");
    inline static const QString copyFailed = QStringLiteral("复制失败");
    // The mentor sees at most this many characters of the question.
    static constexpr qsizetype mentorQuestionLimit = 500;

Q_SIGNALS:
    // Sends the composer's text (with the staged picture when consumeShot) and empties the
    // composer when it sends; the composer's owner connects directly, so the composer reads as
    // sent or refused right after the emit.
    void composerSendRequested(bool consumeShot);

private:
    // No answer runs and the follow-up road is there.
    [[nodiscard]] bool mayAsk() const;
    QCoro::Task<> askForAnswer(QUuid messageID);
    [[nodiscard]] std::optional<QByteArray> answerPicture() const;
    void stopSpeaking();
    void run(QCoro::Task<> task);

    OpenURL m_openURL;
};
