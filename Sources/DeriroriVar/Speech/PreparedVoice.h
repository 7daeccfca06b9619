#pragma once
#include "Ask/AskPipeline.h"
#include "Dialog/DialogSkills.h"
#include "Records/QuestionBox.h"
#include "Session/SessionController.h"
#include "Voice/VoiceLanguage.h"

#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class ModelClient;

// A finished spoken sentence (the end of a listening turn, or the composer's send while
// listening): a multi-page capture command, a picture-direction command, a spoken command, a
// text-size request, or a question. A question may first be translated into English (the
// speech preferences' switch), then goes out with a fresh crop of the box unless a staged
// crop forbids it. A pasted model key never goes out as a question. Main thread.
class PreparedVoice : public SessionController {
    Q_OBJECT
public:
    // What the dialog skills lend: a spoken command taken (whether it was), a skill run with
    // what was said, and their ask that adds the desk picture when the question is about the
    // paper. Left empty: no command or skill is taken, and the question goes to the ask
    // pipeline as it is.
    struct Hooks {
        std::function<bool(const QString &text)> voiceCommand;
        std::function<void(const DialogSkills::Action &action, const QString &said)> runSkill;
        std::function<QCoro::Task<>(AskRequest request, std::optional<QuestionBox> box)> ask;
    };

    explicit PreparedVoice(SessionStore &store);

    [[nodiscard]] QCoro::Task<> sendPreparedVoice(QString text);

    [[nodiscard]] Hooks &hooks() { return m_hooks; }
    // The model client translations go through; the desk's own unless given.
    void setModels(ModelClient *models) { m_models = models; }
    // Where the speech preferences are read; their usual place unless given.
    void setPrefsPath(std::optional<QString> path) { m_prefsPath = std::move(path); }
    // How long a translation may take, in seconds.
    void setTranslateTimeout(double seconds) { m_translateTimeout = seconds; }

    inline static const QString straightenLine = QStringLiteral("正在把画面摆正");
    inline static const QString lockedLine = QStringLiteral("方向已锁定：以后不会再自动转画面");
    inline static const QString unlockedLine = QStringLiteral("已解锁：接通或手伸进画面时会自动摆正");
    inline static const QString translatingLine = QStringLiteral("正在翻译…");
    inline static const QString translateSystem = QStringLiteral(
        "Translate the student's spoken Chinese into natural English. Return only the English words. No quotes and no notes.");
    static constexpr int translateMaxTokens = 400;

private:
    // Commands, skills and the mis-touch watch; whether the sentence ended there.
    bool takenBeforeAsk(const QString &text);
    [[nodiscard]] QCoro::Task<VoiceLanguage::Spoken> translated(QString text);
    [[nodiscard]] ModelClient &models() const;

    Hooks m_hooks;
    ModelClient *m_models = nullptr;
    std::optional<QString> m_prefsPath;
    double m_translateTimeout = 12;
};
