/*
 * Decides whether a composer sentence is an instruction to the desk or a question, and carries the
 * instructions out. A sentence is tried as a pasted key, then as a routed skill, then as a spoken
 * command; what matches none of these is counted and left for the ask. Changes of style, length,
 * text size, language, translation and model push a closure that restores the old value, then
 * answer with local bubbles. After a finished answer one tip may be offered, and it stays pending
 * so that a later sentence can accept it. Work that waits runs as coroutines that stop once the
 * controller has gone.
 */
#include "Speech/DialogSkillsControl.h"

#include "Account/SkillKeyInstall.h"
#include "Ask/AskPipeline.h"
#include "Ask/GradeSheetAction.h"
#include "Ask/SystemPrompt.h"
#include "Capture/QuestionPicture.h"
#include "Chat/ChatPlain.h"
#include "Dialog/PaperAsk.h"
#include "Drawer/ChatActions.h"
#include "Drawer/PlainTalkActions.h"
#include "Drawer/StagedShot.h"
#include "Imaging/ImageWorkPictures.h"
#include "Phone/GestureClips.h"
#include "Services/CapabilityHub.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Speech/DeskMeansReading.h"
#include "Speech/PreparedVoice.h"
#include "Speech/VoiceCommands.h"
#include "Speech/VoiceRoute.h"
#include "Support/DeskVersion.h"
#include "Support/Text.h"
#include "Voice/VoiceLanguage.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

using DialogSkills::Action;
using DialogSkills::TipState;

namespace {
constexpr double missedLookBackSeconds = 8;
// A reply longer than this is looked through for tips off the main thread.
constexpr qsizetype longReplyChars = 8000;
// These labels are read by the pupil: undo() sets the label between 「 and 」, so the first one
// gives 已撤销刚才的「回复风格」改动.
const QString styleUndo = QStringLiteral("回复风格");
const QString lengthUndo = QStringLiteral("回复长短");
const QString textSizeUndo = QStringLiteral("文字大小");
const QString languageUndo = QStringLiteral("回复语言");
const QString translateUndo = QStringLiteral("说中文译成英文");
const QString systemLlm = QStringLiteral("system:llm");
}

// The defaults are kept as a factory rather than an object, so each read or write opens its own
// QSettings, and setDefaults can put another source in its place.
DialogSkillsControl::DialogSkillsControl(SessionStore &store)
    : SessionController(store), m_defaults([] { return std::make_unique<QSettings>(); }),
      m_pick(DialogSkills::randomPick)
{
    // Every composer sentence passes here before it may become a question.
    if (auto *staged = store.controller<StagedShot>())
        staged->hooks().interceptSkill = [this](const QString &text) { return interceptSkill(text); };
    if (auto *pipeline = store.controller<AskPipeline>())
        connect(pipeline, &AskPipeline::skillReplyNoted, this, &DialogSkillsControl::noteSkillReply);
    lendHooks();
}

void DialogSkillsControl::bootStep(BootStep step)
{
    // Features made after this one get their hooks here.
    if (step == BootStep::KeyLoad)
        lendHooks();
}

// May run more than once: each hook is a plain assignment, so a second run replaces the hooks with
// equal ones, and a controller that does not exist yet is passed over. The lambdas hold a bare
// this, so they must not be called after this controller has gone.
void DialogSkillsControl::lendHooks()
{
    if (auto *keys = store().controller<SkillKeyInstall>()) {
        keys->hooks().reply = [this](const QString &said, const QString &reply) { return skillReply(said, reply); };
        // The means are read at each call, so the wording follows the desk as it is when the line
        // is shown.
        keys->hooks().wording = [this](const QString &line) {
            return DialogSkills::typedWithoutMicrophone(line, deskMeans());
        };
        // An installed key shares the skills' undo stack, so 换回去 takes back key and style changes
        // in one order, newest first.
        keys->hooks().pushUndo = [this](const QString &label, std::function<void()> restore) {
            pushSkillUndo(label, std::move(restore));
        };
    }
    if (auto *voice = store().controller<PreparedVoice>()) {
        PreparedVoice::Hooks &hooks = voice->hooks();
        hooks.voiceCommand = [this](const QString &text) {
            auto *commands = store().controller<VoiceCommands>();
            return commands && commands->applyVoiceCommand(text);
        };
        hooks.runSkill = [this](const Action &action, const QString &said) { runSkill(action, said); };
        // PaperAskRequest is filled by position: user, existingJPEG, box, system, modelUser,
        // restoreText. Swapping two fields of the same type in the struct would still compile and
        // would mix them up here.
        hooks.ask = [this](AskRequest request, std::optional<QuestionBox> box) {
            return askWithAutoPaperIfNeeded({request.user, request.jpeg, std::move(box), request.system,
                                             request.modelUser, request.restoreText});
        };
    }
}

std::unique_ptr<QSettings> DialogSkillsControl::defaults() const
{
    return m_defaults();
}

// The fallback stands in only for a key that is absent; a stored empty text comes back empty.
QString DialogSkillsControl::stored(const QString &key, const QString &fallback) const
{
    return defaults()->value(key, fallback).toString();
}

// The QSettings made here lives to the end of the statement, and its destructor writes out what is
// unsaved, so nothing has to be synced by hand.
void DialogSkillsControl::keep(const QString &key, const QVariant &value)
{
    defaults()->setValue(key, value);
}

double DialogSkillsControl::nowSeconds() const
{
    return double(store().clock().now().toMSecsSinceEpoch()) / 1000.0;
}

// An absent value and one that fromJson turns down both give a fresh state dated now. Nothing is
// written back until a caller runs setTips.
TipState DialogSkillsControl::tips() const
{
    const QVariant data = defaults()->value(DialogSkills::tipsKey);
    if (data.isValid()) {
        if (const std::optional<TipState> state = TipState::fromJson(data.toByteArray()))
            return *state;
    }
    return TipState::fresh(nowSeconds());
}

void DialogSkillsControl::setTips(const TipState &state)
{
    keep(DialogSkills::tipsKey, state.toJson());
}

// The list is copied, extended and set back whole. Keep it free of waits between the read and the
// write, or messages added in between would be lost.
QUuid DialogSkillsControl::appendLocal(ChatRole role, const QString &text)
{
    ChatState &chat = *store().chat();
    const ChatMessage bubble = ChatMessage::notice(role, text);
    QList<ChatMessage> next = chat.messages();
    next.append(bubble);
    chat.setMessages(next);
    return bubble.id;
}

QUuid DialogSkillsControl::skillReply(const QString &said, const QString &reply)
{
    appendLocal(ChatRole::User, said);
    // A desk without a microphone takes the phrases a reply teaches as typed words.
    const QUuid id = appendLocal(ChatRole::Assistant, DialogSkills::typedWithoutMicrophone(reply, deskMeans()));
    ChatState &chat = *store().chat();
    if (!chat.chatOpen())
        chat.setChatOpen(true);
    return id;
}

// The newest entry is at the back. With ten kept, an eleventh push drops the entry at the front,
// the oldest. The closure runs much later, so it must own the values it restores and not refer to
// the caller's locals.
void DialogSkillsControl::pushSkillUndo(const QString &label, std::function<void()> restore)
{
    m_undo.append({label, std::move(restore)});
    while (m_undo.size() > undoLimit)
        m_undo.removeFirst();
}

bool DialogSkillsControl::interceptSkill(const QString &text)
{
    // Keys are looked for before anything else, so a sentence that also reads like a skill is
    // still treated as a pasted key. Only the first key found is handed on.
    const DialogSkills::KeyScan scan = DialogSkills::scanKeys(text);
    if (scan.found()) {
        // A sentence holding a key never goes to the tutor, whoever installs the key.
        if (auto *install = store().controller<SkillKeyInstall>())
            install->applySkillKey(scan.keys.first(), scan.display);
        // Sent with or without an installer, and the sentence counts as taken either way.
        Q_EMIT pastedKeyFound(scan.keys.first(), scan.display);
        return true;
    }
    // The router is told whether a tip is pending, because the accept skill carries out that tip
    // and without one can only answer 好的.
    if (const std::optional<Action> action = DialogSkills::route(text, m_pendingTip.has_value())) {
        AskTrace::trace(QStringLiteral("dialog skill ") + action->skill);
        runSkill(*action, text);
        return true;
    }
    if (auto *commands = store().controller<VoiceCommands>(); commands && commands->applyVoiceCommand(text))
        return true;
    // An ordinary question lets the pending tip lapse, so a yes said later does not set off an
    // offer the pupil passed over. The returns above leave the tip as it is, unless the skill that
    // ran took it.
    m_pendingTip.reset();
    TipState state = tips();
    ++state.questions;
    setTips(state);
    return false;
}

// Marks the skill as used, then branches on its name; a name that matches no branch does nothing
// more. Accepting a tip calls this again with the tip's own action, so accept and the tip's skill
// are both marked.
void DialogSkillsControl::runSkill(const Action &action, const QString &said)
{
    // Saved before the branches run, because the tips branch reads the stored state again and
    // changes it. Saving this copy afterwards would overwrite that change.
    TipState state = tips();
    DialogSkills::markUsed(state, action.skill);
    setTips(state);

    const QString &skill = action.skill;
    const QString &arg = action.arg;
    auto *actions = store().controller<ChatActions>();
    if (skill == QLatin1String("style")) {
        const DialogSkills::Style row = DialogSkills::style(arg);
        switchChoice(said, {SystemPrompt::styleKey, SystemPrompt::defaultStyle, styleUndo}, arg,
                     QStringLiteral("已换成「") + row.label + QStringLiteral("」：") + row.blurb);
    } else if (skill == QLatin1String("styles")) {
        skillReply(said, stylesReply());
    } else if (skill == QLatin1String("length")) {
        const DialogSkills::Length row = DialogSkills::length(arg);
        switchChoice(said, {SystemPrompt::lengthKey, SystemPrompt::defaultLength, lengthUndo}, arg,
                     QStringLiteral("以后回答「") + row.label + QStringLiteral("」：") + row.line);
    } else if (skill == QLatin1String("animation") || skill == QLatin1String("mindmap")) {
        // Both skills share one call and differ only in the kind passed, animate or diagram. No
        // local reply is added here.
        if (actions)
            actions->explain(skill == QLatin1String("animation") ? QStringLiteral("animate") : QStringLiteral("diagram"),
                             said);
    } else if (skill == QLatin1String("plain")) {
        if (auto *plain = store().controller<PlainTalkActions>())
            plain->plainTalk();
        // Sent whether or not the controller above exists, so listeners hear of the request in
        // both cases.
        Q_EMIT plainTalkRequested();
    } else if (skill == QLatin1String("grade")) {
        // The task is started and not waited for: the sentence counts as taken at once, and the
        // empty continuation has nothing to do when the task ends.
        if (auto *grading = store().controller<GradeSheetAction>())
            QCoro::connect(grading->gradeSheet(QString()), this, [] {});
    } else if (skill == QLatin1String("answer")) {
        askForAnswer(said);
    } else if (skill == QLatin1String("version")) {
        QCoro::connect(replyVersion(said), this, [] {});
    } else if (skill == QLatin1String("help")) {
        skillReply(said, DialogSkills::helpText(deskMeans()));
    } else if (skill == QLatin1String("gesture_label")) {
        markGesture(said, arg);
    } else if (skill == QLatin1String("undo")) {
        undo(said);
    } else if (skill == QLatin1String("system_model")) {
        QCoro::connect(useSystemModel(said), this, [] {});
    } else if (skill == QLatin1String("key_prompt")) {
        skillReply(said, keyPromptLine);
    } else if (skill == QLatin1String("text_size")) {
        changeTextSize(said, arg);
    } else if (skill == QLatin1String("tips")) {
        // Read again so that the use marked at the top is kept. An argument other than on switches
        // the tips off. No undo entry is pushed; the reply names the sentence that turns them back
        // on.
        TipState now = tips();
        now.enabled = arg == QLatin1String("on");
        setTips(now);
        skillReply(said, now.enabled ? tipsOnLine : tipsOffLine);
    } else if (skill == QLatin1String("set_language")) {
        setLanguage(said, arg);
    } else if (skill == QLatin1String("translate")) {
        setTranslate(said, arg == QLatin1String("1"));
    } else if (skill == QLatin1String("accept")) {
        // The tip is taken out before it runs, so it can be accepted only once. Even a tip whose
        // own action was accept would find nothing pending in the nested call and end with the
        // plain reply.
        const std::optional<DialogSkills::Tip> tip = std::exchange(m_pendingTip, std::nullopt);
        if (tip)
            runSkill(tip->action, said);
        else
            skillReply(said, acceptedLine);
    }
}

// The old value is read before the write and copied into the closure with the key, because the
// choice passed in is gone when the undo runs. With nothing stored, the old value is the fallback,
// and undoing writes that fallback down instead of removing the key. Picking the value already in
// use still adds an undo entry.
void DialogSkillsControl::switchChoice(const QString &said, const Choice &choice, const QString &id,
                                       const QString &reply)
{
    const QString previous = stored(choice.key, choice.fallback);
    keep(choice.key, id);
    pushSkillUndo(choice.undoLabel, [this, key = choice.key, previous] { keep(key, previous); });
    skillReply(said, reply + QStringLiteral("。说「换回去」可撤销"));
}

QString DialogSkillsControl::stylesReply() const
{
    QStringList rows;
    for (const DialogSkills::Style &row : DialogSkills::styles())
        rows.append(QStringLiteral("「") + row.label + QStringLiteral("」") + row.blurb);
    // The defaults hold the style's id, so it is looked up to give the name the pupil knows.
    const QString current = DialogSkills::style(stored(SystemPrompt::styleKey, SystemPrompt::defaultStyle)).label;
    return QStringLiteral("可选的讲法：") + rows.join(QStringLiteral("；")) + QStringLiteral("。现在是「") + current
           + QStringLiteral("」，说「换成极简风格」这样就能换");
}

void DialogSkillsControl::changeTextSize(const QString &said, const QString &arg)
{
    namespace Scale = DialogSkills::TextScale;
    // Text that is no number reads as 0, and 0 or less counts as 1.0. A positive scale outside the
    // range is clamped first, so the step starts from a size that is allowed.
    const double kept = defaults()->value(Scale::key, 1.0).toDouble();
    const double current = kept > 0 ? Scale::clamp(kept) : 1.0;
    const bool up = arg == QLatin1String("up");
    // Up goes one step larger, and an argument other than up or reset goes one step smaller.
    const double next = arg == QLatin1String("reset") ? 1.0 : Scale::next(current, up);
    keep(Scale::key, Scale::clamp(next));
    Q_EMIT textScaleChanged(Scale::clamp(next));
    // Undoing has to send the signal as well as write the value, or listeners would stay at the
    // size being taken back. The entry is pushed even when the size did not change.
    pushSkillUndo(textSizeUndo, [this, current] {
        keep(Scale::key, Scale::clamp(current));
        Q_EMIT textScaleChanged(Scale::clamp(current));
    });
    // Reset is tested first: at 100% already, next equals current and up is false, so the last
    // branch would answer that the text is at its smallest.
    if (arg == QLatin1String("reset"))
        skillReply(said, textResetLine);
    else if (next != current)
        skillReply(said, QStringLiteral("文字大小 ") + Scale::percent(next)
                             + QStringLiteral("，行距跟着调整。说「字大一点 / 字小一点 / 恢复字号」，或「换回去」撤销"));
    else
        skillReply(said, QStringLiteral("文字已经") + (up ? QStringLiteral("最大") : QStringLiteral("最小"))
                             + QStringLiteral("了（") + Scale::percent(next) + QStringLiteral("）"));
}

// The translate switch and the reply language are saved in one call, so the half that is not
// changing is loaded first and passed through.
void DialogSkillsControl::setLanguage(const QString &said, const QString &reply)
{
    const VoiceLanguage::Prefs before = VoiceLanguage::load();
    VoiceLanguage::save(before.translate, reply);
    // The closure loads the preferences again when it runs and restores only the reply language,
    // so a translate switch changed by another route since then is kept.
    pushSkillUndo(languageUndo, [previous = before.reply] {
        VoiceLanguage::save(VoiceLanguage::load().translate, previous);
    });
    if (reply == VoiceLanguage::replyEn)
        skillReply(said, QStringLiteral("好的，以后用英文回答。说「换回中文」恢复，说「换回去」可撤销"));
    else if (reply == VoiceLanguage::replyBoth)
        skillReply(said, QStringLiteral("好的，以后先写中文，紧接着写英文对照。说「换回中文」恢复"));
    else
        skillReply(said, QStringLiteral("好的，以后用中文回答"));
}

// The mirror of setLanguage: the switch changes, the reply language passes through, and the undo
// puts back the switch alone.
void DialogSkillsControl::setTranslate(const QString &said, bool on)
{
    const VoiceLanguage::Prefs before = VoiceLanguage::load();
    VoiceLanguage::save(on, before.reply);
    pushSkillUndo(translateUndo, [previous = before.translate] {
        VoiceLanguage::save(previous, VoiceLanguage::load().reply);
    });
    skillReply(said, on ? QStringLiteral("好的，你说的中文会先译成英文再发给导师，气泡里中文和英文都留着。说「关闭翻译」恢复")
                        : QStringLiteral("好的，不再翻译，你说的话原样发送"));
}

// Walks from the newest message to the oldest and takes the first tutor reply that has text. Local
// bubbles are skipped because they are the desk's own lines, such as a skill's reply or a tip, and
// answer no question.
void DialogSkillsControl::askForAnswer(const QString &said)
{
    const QList<ChatMessage> &messages = store().chat()->messages();
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role != ChatRole::Assistant || it->local || it->text.isEmpty())
            continue;
        if (auto *actions = store().controller<ChatActions>())
            actions->requestBubbleAnswer(it->id);
        // The search ends here even without ChatActions, so the hint to ask something first is
        // kept for a chat that holds no tutor answer.
        return;
    }
    skillReply(said, noAnswerLine);
}

// An argument other than missed marks a false gesture. A missed one is reported after the fact, so
// the recorder also gets how many seconds to look back. The recorder's note appears twice, in the
// clips' note and as the reply bubble.
void DialogSkillsControl::markGesture(const QString &said, const QString &arg)
{
    GestureClipRecorder &recorder = store().services().clipRecorder();
    const double t = nowSeconds();
    const QString note =
        arg == QLatin1String("missed") ? recorder.markMissed(t, missedLookBackSeconds) : recorder.markFalse(t);
    if (auto *clips = store().controller<GestureClips>())
        clips->note().show(note);
    skillReply(said, note);
}

void DialogSkillsControl::undo(const QString &said)
{
    if (m_undo.isEmpty()) {
        skillReply(said, undoEmptyLine);
        return;
    }
    // Taken off the stack before it runs, so an entry runs once, and an entry pushed by the
    // restore itself would not be removed in its place. Undoing adds no entry, so it cannot be
    // undone in turn.
    const Undo last = m_undo.takeLast();
    last.restore();
    skillReply(said, QStringLiteral("已撤销刚才的「") + last.label + QStringLiteral("」改动"));
}

// The sentence is taken by value because the coroutine goes on after the caller has returned; a
// reference could dangle after the first wait. The other coroutines here take copies for the same
// reason.
QCoro::Task<> DialogSkillsControl::replyVersion(QString said)
{
    // The controller may be destroyed during a wait, so self is checked after it and before a
    // member is touched.
    QPointer self(this);
    const CapabilityHub::Lookup item = co_await store().services().capabilityHub().selected(CapabilityKind::Llm);
    if (!self)
        co_return;
    // A failed lookup does not hold the reply back; the model is then named 系统默认.
    const QString model = item.ok() ? CapabilityHub::displayLabel(item.value()) : systemModelFallback;
    const QString style = DialogSkills::style(stored(SystemPrompt::styleKey, SystemPrompt::defaultStyle)).label;
    const QString length = DialogSkills::length(stored(SystemPrompt::lengthKey, SystemPrompt::defaultLength)).label;
    skillReply(said, QStringLiteral("voze ") + DeskVersion::marketing() + QStringLiteral("（构建 ")
                         + DeskVersion::buildNumber() + QStringLiteral("）\n大模型：") + model
                         + QStringLiteral("\n回复风格：") + style + QStringLiteral("，长短：") + length);
}

QCoro::Task<> DialogSkillsControl::useSystemModel(QString said)
{
    QPointer self(this);
    CapabilityStore &capabilities = store().services().capabilityStore();
    // The selection and whether it was picked are both read before the write, because the undo
    // needs the state that chooseModel is about to replace.
    const QString selected = co_await capabilities.getSelected(CapabilityKind::Llm);
    if (!self)
        co_return;
    const bool picked = co_await capabilities.isPicked(CapabilityKind::Llm);
    if (!self)
        co_return;
    // A failed write is not reported: the reply stands either way.
    co_await SkillKeyInstall::chooseModel(capabilities, systemLlm, true);
    if (!self)
        co_return;
    // Pushed only after the write has ended, so a 换回去 said during the wait takes back an earlier
    // change and not one still being made.
    pushSkillUndo(SkillKeyInstall::undoLabel,
                  SkillKeyInstall::modelUndo(store().services().capabilityHub(), selected, picked));
    skillReply(said, systemModelLine);
}

// Read afresh for each use and not cached here, so a device that comes or goes shows in the next
// reply.
DialogSkills::DeskMeans DialogSkillsControl::deskMeans()
{
    return DeskMeansReading::read(store());
}

void DialogSkillsControl::noteSkillReply(const QString &reply, const QString &user)
{
    QCoro::connect(addTip(reply, user), this, [] {});
}

// Gathers the tips that suit this reply, lets pickTipAmong choose at most one, and keeps the
// choice for interceptSkill to offer to the router. A failed model lookup counts as being on the
// system model.
QCoro::Task<> DialogSkillsControl::addTip(QString reply, QString user)
{
    QPointer self(this);
    const CapabilityHub::Lookup item = co_await store().services().capabilityHub().selected(CapabilityKind::Llm);
    if (!self)
        co_return;
    // The key tip is for a pupil without a key of their own: one already saved answers on the
    // system item too (it goes to its own vendor), so it is not asked for again.
    const bool onSystemModel = (!item.ok() || item.value().source == CapabilitySource::System)
        && Text::trimmed(store().start().apiKey).isEmpty();
    const QString style = stored(SystemPrompt::styleKey, SystemPrompt::defaultStyle);
    QList<DialogSkills::WeightedTip> found;
    // Looking a long reply through for every tip's words takes longer than a frame.
    const DialogSkills::DeskMeans desk = deskMeans();
    if (reply.size() > longReplyChars && tips().enabled) {
        // The arguments are copied for the worker, so it touches no member; the desk's means and
        // the style were read beforehand on the main thread.
        found = co_await QtConcurrent::run(&DialogSkills::candidates, reply, user, onSystemModel, style, desk);
        if (!self)
            co_return;
    } else {
        found = DialogSkills::candidates(reply, user, onSystemModel, style, desk);
    }
    // Read only after the waits: the pupil may have used a skill or switched tips off meanwhile,
    // and saving an older copy would undo that.
    TipState state = tips();
    const Picker pick = m_pick;
    // The floor of 1 spares the picker an empty range: n = 0 asks for a number below 1, which can
    // only be 0.
    const std::function<qint64(qint64)> picker = [pick](qint64 n) { return pick(std::max<qint64>(n, 1)); };
    const std::optional<DialogSkills::Tip> tip = DialogSkills::pickTipAmong(state, found, nowSeconds(), picker, m_zone);
    setTips(state);
    // Set when no tip was chosen too, so an offer made after the answer before this one lapses.
    m_pendingTip = tip;
    if (tip)
        appendLocal(ChatRole::Assistant, tip->text);
}

// Tries the still from QuestionPicture first, when the sample is in use or a board frame is
// recent. Without such a still, or with an empty one, the link's present frame is scaled down and
// encoded instead. The result is empty when there is no frame either.
QCoro::Task<std::optional<QByteArray>> DialogSkillsControl::deskPicture()
{
    QPointer self(this);
    SessionStore &s = store();
    // In seconds: a board frame 5000 ms old gives 5.0 and counts as fresh, while one exactly 8 s
    // old does not.
    const double boardAge = double(s.phone().lastBoardFrameAt.msecsTo(s.clock().now())) / 1000.0;
    if (s.link()->usingSample() || boardAge < boardFreshSeconds) {
        if (auto *picture = s.controller<QuestionPicture>()) {
            const std::optional<QByteArray> still = co_await picture->stillJPEG(std::nullopt, std::nullopt);
            if (!self)
                co_return std::nullopt;
            if (still && !still->isEmpty())
                co_return still;
        }
    }
    const std::optional<QImage> frame = store().link()->frame();
    if (!frame || frame->isNull())
        co_return std::nullopt;
    co_return ImageWork::jpeg(ImageWork::downscaled(*frame, paperLongEdge), paperQuality);
}

// A question that already carries a picture or a box gets no desk picture. For the others
// PaperAsk::wants decides from the words and from whether a paper picture was taken lately.
// Finding no picture does not hold the question back; it is asked without one.
QCoro::Task<> DialogSkillsControl::askWithAutoPaperIfNeeded(PaperAskRequest request)
{
    QPointer self(this);
    std::optional<QByteArray> jpeg = request.existingJPEG;
    std::optional<QString> modelUser = request.modelUser;
    const double pictureAge = double(store().picture().lastPaperPictureAt.msecsTo(store().clock().now())) / 1000.0;
    const bool recent = pictureAge < PaperAsk::freshSeconds;
    if (!request.existingJPEG && !request.box && PaperAsk::wants(request.user, recent)) {
        const std::optional<QByteArray> picture = co_await deskPicture();
        if (!self)
            co_return;
        if (picture && !picture->isEmpty()) {
            // Stamped only when a picture was really found, so a failed try does not make the next
            // question look like a follow-up to a paper picture.
            store().picture().lastPaperPictureAt = store().clock().now();
            // The note goes into the model's wording only; the pupil's own words in user stay as
            // they were. Without a separate wording, the note is added to a copy of those words.
            modelUser = request.modelUser.value_or(request.user) + PaperAsk::note;
            jpeg = picture;
            AskTrace::trace(PaperAsk::attachedTrace(picture->size()));
        }
    }
    auto *pipeline = store().controller<AskPipeline>();
    if (!pipeline)
        co_return;
    AskRequest ask;
    ask.user = request.user;
    ask.jpeg = jpeg;
    ask.system = request.system;
    ask.modelUser = modelUser;
    ask.restoreText = request.restoreText;
    co_await pipeline->ask(std::move(ask));
}
