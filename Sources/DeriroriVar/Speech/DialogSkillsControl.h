#pragma once
#include "Dialog/DialogSkills.h"
#include "Records/ChatMessage.h"
#include "Records/QuestionBox.h"
#include "Session/SessionController.h"

#include <QByteArray>
#include <QList>
#include <QSettings>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

// A question from the composer or the voice road, on its way to the ask with the desk picture
// when it talks about the paper in view.
struct PaperAskRequest {
    QString user;
    std::optional<QByteArray> existingJPEG;
    std::optional<QuestionBox> box;
    QString system;
    std::optional<QString> modelUser;
    std::optional<QString> restoreText;
};

// Short sentences that are instructions to the desk rather than questions ("换成极简风格",
// "字大一点", "换回去", "我要答案"): the gate every composer sentence passes, what each skill
// changes and replies with local bubbles, the undo stack of the last ten changes, the usage
// tip after each finished answer, and the ask that attaches the desk picture when a question
// names a question on the paper. The style, length, text size and tip bookkeeping live in
// the user defaults; the undo stack and the pending tip only in memory. Main thread.
class DialogSkillsControl : public SessionController {
    Q_OBJECT
public:
    // The user defaults the skills read and write; the app's own unless given.
    using Defaults = std::function<std::unique_ptr<QSettings>()>;
    // Given n, a whole number in 0 ..< max(n, 1).
    using Picker = std::function<qint64(qint64)>;

    explicit DialogSkillsControl(SessionStore &store);
    void bootStep(BootStep step) override;

    // True when the sentence was taken (a pasted key, a skill or a spoken command) and must
    // not be asked; false for an ordinary question, which is counted.
    bool interceptSkill(const QString &text);
    // said: the pupil's sentence, shown in the user bubble.
    void runSkill(const DialogSkills::Action &action, const QString &said);
    // A user bubble and a reply bubble, both local; opens the drawer. The reply's id.
    QUuid skillReply(const QString &said, const QString &reply);
    QUuid appendLocal(ChatRole role, const QString &text);
    // The newest entry is undone first; only the last ten are kept.
    void pushSkillUndo(const QString &label, std::function<void()> restore);
    // After a finished answer: counts the turn and adds the next tip as a local bubble.
    void noteSkillReply(const QString &reply, const QString &user);
    [[nodiscard]] QCoro::Task<> askWithAutoPaperIfNeeded(PaperAskRequest request);

    // The tip bookkeeping under "skills.tips"; unreadable bookkeeping starts over.
    [[nodiscard]] DialogSkills::TipState tips() const;
    void setTips(const DialogSkills::TipState &state);
    [[nodiscard]] const std::optional<DialogSkills::Tip> &pendingTip() const { return m_pendingTip; }
    [[nodiscard]] qsizetype undoDepth() const { return m_undo.size(); }

    void setDefaults(Defaults defaults) { m_defaults = std::move(defaults); }
    void setPicker(Picker pick) { m_pick = std::move(pick); }
    void setTimeZone(const QTimeZone &zone) { m_zone = zone; }

    static constexpr qsizetype undoLimit = 10;
    static constexpr double boardFreshSeconds = 8;
    static constexpr int paperLongEdge = 1600;
    static constexpr double paperQuality = 0.85;
    inline static const QString undoEmptyLine = QStringLiteral("没有可以撤销的设置");
    inline static const QString noAnswerLine = QStringLiteral("先框一道题或问一个问题，再说「我要答案」");
    inline static const QString systemModelLine = QStringLiteral("已改用系统模型。说「换回去」可撤销");
    inline static const QString keyPromptLine = QStringLiteral(
        "把你的大模型 API Key（DeepSeek、通义、Kimi、智谱等都行）直接粘贴到下面的输入框发送。它只存在这台电脑上，提问时只发给这把 Key 所属的服务商");
    inline static const QString textResetLine = QStringLiteral("文字大小恢复到 100%。行距是固定的标准，会跟着文字一起变。");
    inline static const QString tipsOnLine = QStringLiteral("已打开提示");
    inline static const QString tipsOffLine = QStringLiteral("好的，不再显示提示。说「打开提示」恢复");
    inline static const QString acceptedLine = QStringLiteral("好的");
    inline static const QString systemModelFallback = QStringLiteral("系统默认");

Q_SIGNALS:
    // A model key was found in a sentence: the first key and the sentence with keys masked.
    // The sentence is never asked.
    void pastedKeyFound(const QString &key, const QString &display);
    // The pupil asked for the last reply in plain words.
    void plainTalkRequested();
    // The chat's text size was changed by a skill (stored under "chatTextScale").
    void textScaleChanged(double scale);

private:
    struct Undo {
        QString label;
        std::function<void()> restore;
    };

    // The pasted key's installation and the prepared voice road borrow the skills' parts.
    void lendHooks();
    [[nodiscard]] std::unique_ptr<QSettings> defaults() const;
    [[nodiscard]] QString stored(const QString &key, const QString &fallback) const;
    void keep(const QString &key, const QVariant &value);
    // One of the stored reply choices (style, length): where it is kept and its undo label.
    struct Choice {
        QString key;
        QString fallback;
        QString undoLabel;
    };
    void switchChoice(const QString &said, const Choice &choice, const QString &id, const QString &reply);
    void changeTextSize(const QString &said, const QString &arg);
    void setLanguage(const QString &said, const QString &reply);
    void setTranslate(const QString &said, bool on);
    void askForAnswer(const QString &said);
    void markGesture(const QString &said, const QString &arg);
    void undo(const QString &said);
    [[nodiscard]] QString stylesReply() const;
    QCoro::Task<> replyVersion(QString said);
    QCoro::Task<> useSystemModel(QString said);
    QCoro::Task<> addTip(QString reply, QString user);
    // What this desk takes besides typing, for the tips and the help.
    [[nodiscard]] DialogSkills::DeskMeans deskMeans();
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> deskPicture();
    [[nodiscard]] double nowSeconds() const;

    Defaults m_defaults;
    Picker m_pick;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    std::optional<DialogSkills::Tip> m_pendingTip;
    QList<Undo> m_undo;
};
