/*
 * Turns one snapshot of probe facts into the checkup page's rows and derives the summary line and
 * help topic from them. evaluate() walks the fixed table of heads, hands each id to verdict(), and
 * joins the resulting status and sentence to the head; pending() builds the same rows before any
 * facts exist. Nothing is stored between calls, so a run depends on its Input alone. The sentences
 * are more than display text: helpTopic() searches them for certain words to choose a topic, so
 * rewording a detail can change which advice opens.
 */
#include "Checkup/CheckupEngine.h"

#include "Dialog/ShortcutBook.h"
#include "Support/Text.h"
#include "VoiceRoute/VoiceCascade.h"

#include <QHash>

#include <algorithm>

namespace CheckupEngine {

namespace {

// Plain UTF-16 pointers to literals keep the table constexpr; row() makes the QStrings when a row
// is built.
struct RowHead {
    const char16_t *id;
    const char16_t *title;
    const char16_t *group;
};

// The order here is the page order, and id is the key that verdict() and helpTopic() compare. A
// fifteenth entry does not compile until itemCount grows, but a missing one would compile and
// leave a head of null pointers.
constexpr RowHead heads[itemCount] = {
    {u"network", u"网络连接状态", u"电脑"},   {u"clock", u"系统时间", u"电脑"},
    {u"keyboard", u"键盘连接", u"电脑"},      {u"shortcuts", u"键盘快捷键", u"电脑"},
    {u"asr", u"语音识别", u"电脑"},           {u"tts", u"朗读", u"电脑"},
    {u"model", u"大模型", u"电脑"},           {u"phone", u"手机硬件连接", u"手机"},
    {u"phone-camera", u"手机相机权限", u"手机"}, {u"phone-mic", u"手机麦克风权限", u"手机"},
    {u"camera", u"摄像头连接", u"手机"},      {u"voice", u"语音连接", u"手机"},
    {u"mic", u"麦克风连接", u"手机"},         {u"speaker", u"扬声器连接", u"手机"},
};

using Status = CheckRow::Status;

// The part of a row that depends on the facts; row() adds id, title and group from the head.
struct Verdict {
    Status status;
    QString detail;
};

const QString cloudASROffline = QStringLiteral("云端听写已下线，请改用电脑听写或手机听写");
const QString noRecognizer = QStringLiteral("没有可用的语音识别");

// Both the permission and the recognizer must be there. Input::speechReady is not consulted; it is
// only carried for the caller.
bool speechReady(const Input &in)
{
    return in.speechAuthOK && in.speechAvailable;
}

// Both ends count: 2024 and 2032 pass, 2023 and 2033 fail, and so does the default year 0.
// modelRow() uses the same test, and the hardware/clock help text names the same range.
bool clockGood(const Input &in)
{
    return in.year >= 2024 && in.year <= 2032;
}

QString networkDetail(const Input &in)
{
    // The network check's own sentence wins whether the check passed or not; the texts below only
    // fill in when it is blank.
    const QString detail = Text::trimmed(in.networkDetail);
    if (!detail.isEmpty())
        return detail;
    if (!in.networkOK)
        return QStringLiteral("只有本机地址");
    const QString host = Text::trimmed(in.host);
    return host.isEmpty() ? QStringLiteral("已连接") : host;
}

// A blank name drops the separators too, so the result is a bare "电脑听写" and not one with a
// dangling dot or empty brackets.
QString captioned(const QString &base, const QString &name, const QString &open, const QString &close)
{
    const QString t = Text::trimmed(name);
    return t.isEmpty() ? base : base + open + t + close;
}

QString asrDetail(const Input &in)
{
    return captioned(QStringLiteral("电脑听写"), in.dictationTitle, QStringLiteral(" · "), QString());
}

QString readDetail(const Input &in)
{
    return captioned(QStringLiteral("电脑朗读"), in.ttsVoiceName, QStringLiteral("（"), QStringLiteral("）"));
}

// The first missing binding wins over a later conflict; a conflict names the earlier action.
std::optional<QString> shortcutNote(const ShortcutMap::Map &map)
{
    // Actions are visited in ShortcutMap::order(), and the first fault met ends the search. With A
    // and B on the same key and a later C unset, the note is about the conflict at B and names A;
    // with C before B, it is the missing key.
    QHash<QString, QString> holder; // token -> action
    for (const QString &action : ShortcutMap::order()) {
        const QString token = map.value(action);
        if (token.isEmpty())
            return QStringLiteral("快捷键没设");
        const auto taken = holder.constFind(token);
        if (taken != holder.cend()) {
            // Falls back to the action's id when it has no title, so the sentence still names
            // something.
            const QString title = ShortcutMap::titles().value(*taken, *taken);
            return ShortcutBook::display(token) + QStringLiteral(" 已经用于") + title + QStringLiteral("，快捷键冲突");
        }
        holder.insert(token, action);
    }
    return std::nullopt;
}

// Read-aloud, shared by the tts and speaker rows. A phone reading without the control link
// fails as soon as it plays, so it is a problem rather than healthy.
Verdict ttsRow(const Input &in)
{
    // After this, only "phone" is told apart; any other route is judged by the Chinese voice on
    // the computer.
    if (VoiceCascade::isUnset(in.ttsRoute))
        return {Status::Problem, QStringLiteral("没有可用的朗读")};
    // The retired route is still the fresh default; the desk reads it with the system voice
    // (and says so on the voice page), so it is judged as the computer reading.
    if (in.ttsRoute == QLatin1String("phone")) {
        if (in.controlLinked)
            return {Status::Healthy, QStringLiteral("手机朗读（控制已连）")};
        return {Status::Problem, QStringLiteral("手机朗读（控制未连，点播放才会失败）")};
    }
    if (in.chineseVoiceOK)
        return {Status::Healthy, readDetail(in)};
    return {Status::Problem, QStringLiteral("朗读没就绪")};
}

// From the broadest cause to the narrowest: switch, route, device, permission, then the attempt to
// open. Each early return hides the facts below it, so a pupil sees the first thing to put right.
Verdict micRow(const Input &in)
{
    if (!in.micEnabled)
        return {Status::Off, QStringLiteral("麦克风已关闭")};
    if (in.asrRoute == QLatin1String("phone"))
        return {Status::Problem, QStringLiteral("手机麦这一版还没有送到电脑")};
    if (in.micAuth == QLatin1String("missing"))
        return {Status::Problem, QStringLiteral("没有找到麦克风")};
    if (in.micAuth == QLatin1String("notDetermined"))
        return {Status::Problem, QStringLiteral("还没询问麦克风权限")};
    // Permission is judged before micOpenOK, because a refused microphone would otherwise read
    // "麦克风打不开" and helpTopic() would send the pupil to the device advice. "authorized", "unknown"
    // and "skipped" fall through to the open test.
    if (in.micAuth == QLatin1String("denied") || in.micAuth == QLatin1String("restricted"))
        return {Status::Problem, QStringLiteral("没有麦克风权限")};
    if (in.micOpenOK)
        return {Status::Healthy, captioned(QStringLiteral("电脑麦克风"), in.micName, QStringLiteral("（"), QStringLiteral("）"))};
    return {Status::Problem, QStringLiteral("麦克风打不开")};
}

Verdict speakerRow(const Input &in)
{
    // The switch is tested first, so a broken reading route does not show as a problem while the
    // speaker is off.
    if (!in.speakerEnabled)
        return {Status::Off, QStringLiteral("扬声器已关闭")};
    return ttsRow(in);
}

// A model on this computer is asked whatever the network check found.
Verdict modelRow(const Input &in)
{
    // Being local lifts only the network condition; the clock and key tests below still apply to a
    // local model.
    if (!in.networkOK && !in.modelLocal)
        return {Status::Problem, QStringLiteral("网络不通，不再检测")};
    if (!clockGood(in))
        return {Status::Problem, QStringLiteral("时间不对，不再连接")};
    if (!in.hasKey)
        return {Status::Problem, QStringLiteral("还没有模型密钥")};
    // Comes before the reachable flags, so they are not read as a result while the test is still
    // out.
    if (in.modelPending)
        return {Status::Running, label(Status::Running)};
    // An empty reply also has modelReachable set, so this must stay ahead of the healthy case.
    if (in.modelReachable && in.modelEmpty)
        return {Status::Problem, QStringLiteral("模型没有返回文字")};
    if (in.modelReachable)
        return {Status::Healthy, QStringLiteral("模型有响应")};
    return {Status::Problem, QStringLiteral("模型连不上")};
}

Verdict asrRow(const Input &in)
{
    if (VoiceCascade::isUnset(in.asrRoute))
        return {Status::Problem, noRecognizer};
    // The route is judged before the computer's recognizer: with "cloud" chosen, a ready
    // recognizer does not make the row healthy.
    if (in.asrRoute == QLatin1String("cloud"))
        return {Status::Problem, cloudASROffline};
    if (in.asrRoute == QLatin1String("phone"))
        return {Status::Problem, QStringLiteral("选了手机，这一版还不能把字送回")};
    if (speechReady(in))
        return {Status::Healthy, asrDetail(in)};
    return {Status::Problem, QStringLiteral("语音识别没就绪")};
}

Verdict voiceRow(const Input &in)
{
    if (VoiceCascade::isUnset(in.asrRoute))
        return {Status::Problem, noRecognizer};
    // Stricter than asrRow(): the route must be exactly "computer". An unrecognized route with a
    // ready recognizer is healthy there but ends as "语音没连上" here.
    if (in.asrRoute == QLatin1String("computer") && speechReady(in))
        return {Status::Healthy, asrDetail(in)};
    if (in.asrRoute == QLatin1String("cloud"))
        return {Status::Problem, cloudASROffline};
    return {Status::Problem, QStringLiteral("语音没连上")};
}

// Rows about something this run did not look at read 未检测, never 正常.
Verdict verdict(const QString &id, const Input &in)
{
    if (id == QLatin1String("network"))
        return {in.networkOK ? Status::Healthy : Status::Problem, networkDetail(in)};
    if (id == QLatin1String("clock")) {
        if (clockGood(in))
            return {Status::Healthy, QString::number(in.year)};
        return {Status::Problem, QStringLiteral("系统年份是") + QString::number(in.year) + QStringLiteral("，不在正常范围")};
    }
    if (id == QLatin1String("keyboard")) {
        // A count of at least 1 gives the number. With 0 or the unknown -1, a key press seen
        // during this run still proves one keyboard.
        if (in.keyboardCount >= 1)
            return {Status::Healthy, QStringLiteral("已发现 ") + QString::number(in.keyboardCount) + QStringLiteral(" 个键盘")};
        if (in.sawKeyboard)
            return {Status::Healthy, QStringLiteral("已发现 1 个键盘")};
        // NotFound and not Problem, so helpTopic() offers no advice for this row.
        return {Status::NotFound, QStringLiteral("没有发现键盘")};
    }
    if (id == QLatin1String("shortcuts")) {
        if (const auto note = shortcutNote(in.shortcuts))
            return {Status::Problem, *note};
        // The nine is fixed text, not counted from the map; change it together with the set of
        // actions.
        return {Status::Healthy, QStringLiteral("九个动作都有键")};
    }
    if (id == QLatin1String("asr"))
        return asrRow(in);
    if (id == QLatin1String("tts"))
        return in.speakerEnabled ? ttsRow(in) : Verdict{Status::Off, QStringLiteral("朗读已关闭")};
    if (id == QLatin1String("model"))
        return modelRow(in);
    // who.back() below needs a non-empty name, so PictureSources::name() must give one for every
    // known source.
    if (id == QLatin1String("phone")) {
        // Named as what serves: either kind of phone or a USB camera, never the iPhone alone.
        const QString who = in.source == PictureSource::Unknown ? QStringLiteral("手机") : PictureSources::name(in.source);
        // A Latin name keeps its space before the Chinese: "iPhone 已连上".
        const QString linked = who + (who.back().unicode() < 0x80 ? QStringLiteral(" 已连上") : QStringLiteral("已连上"));
        if (in.phoneLinked && in.hasFrame)
            return {Status::Healthy, linked};
        // Control without a picture is enough for this row; the missing picture is reported by the
        // phone-camera and camera rows.
        if (in.phoneLinked && in.controlLinked)
            return {Status::Healthy, QStringLiteral("控制已连，还没有画面")};
        if (in.phoneLinked)
            return {Status::Healthy, linked};
        return {Status::NotFound, PictureSources::noPictureLine};
    }
    if (id == QLatin1String("phone-camera")) {
        if (in.phoneLinked && in.hasFrame)
            return {Status::Healthy, QStringLiteral("已在出画面")};
        if (in.phoneLinked)
            return {Status::Problem, QStringLiteral("还看不到画面")};
        // Skipped takes the row out of the summary's total, so an unplugged phone does not count a
        // second time as a camera fault.
        return {Status::Skipped, QStringLiteral("手机还没连上，这次不查权限")};
    }
    if (id == QLatin1String("phone-mic")) {
        // Either a problem or unchecked: no fact in Input could show the phone's microphone
        // working, so this row has no healthy outcome.
        if (in.phoneLinked && in.asrRoute == QLatin1String("phone"))
            return {Status::Problem, QStringLiteral("这一版还没有把手机麦克风送上来")};
        return {Status::Skipped, QStringLiteral("这次不查手机麦克风")};
    }
    if (id == QLatin1String("camera")) {
        // A luma of 0 up to but not including 8 is black: 7.9 is a problem, 8 is a picture. The
        // lower bound keeps the unmeasured -1 from being taken for darkness, so such a frame
        // counts as a picture.
        if (in.hasFrame && in.frameLuma >= 0 && in.frameLuma < 8)
            return {Status::Problem, QStringLiteral("画面是黑的")};
        if (in.hasFrame)
            return {Status::Healthy, QStringLiteral("有画面")};
        return {Status::NotFound, QStringLiteral("等待画面")};
    }
    if (id == QLatin1String("voice"))
        return voiceRow(in);
    if (id == QLatin1String("mic"))
        return micRow(in);
    if (id == QLatin1String("speaker"))
        return speakerRow(in);
    // Reached by an id without a branch above: a head added to the table stays at "待检测" after a
    // run until it gets a rule here.
    return {Status::Pending, label(Status::Pending)};
}

CheckRow row(const RowHead &head, const Verdict &v)
{
    return {QString::fromUtf16(head.id), QString::fromUtf16(head.title), QString::fromUtf16(head.group), v.status,
            v.detail};
}

} // namespace

QString label(CheckRow::Status status)
{
    // There is no default case, so a compiler that checks enum switches can point out a status
    // added without a word.
    switch (status) {
    case Status::Pending: return QStringLiteral("待检测");
    case Status::Running: return QStringLiteral("检测中");
    case Status::Healthy: return QStringLiteral("正常");
    case Status::Problem: return QStringLiteral("有问题");
    case Status::NotFound: return QStringLiteral("未发现");
    case Status::Off: return QStringLiteral("未开启");
    case Status::Skipped: return QStringLiteral("未检测");
    }
    return {};
}

std::optional<CheckRow::Status> statusFromLabel(const QString &text)
{
    // Searches through label(), so the two directions cannot drift apart in wording. A new status
    // must join this list, or its word gives nullopt.
    for (const Status status :
         {Status::Pending, Status::Running, Status::Healthy, Status::Problem, Status::NotFound, Status::Off,
          Status::Skipped}) {
        if (label(status) == text)
            return status;
    }
    return std::nullopt;
}

QList<CheckRow> pending()
{
    QList<CheckRow> rows;
    for (const auto &head : heads)
        rows.append(row(head, {Status::Pending, label(Status::Pending)}));
    return rows;
}

QList<CheckRow> evaluate(const Input &input)
{
    QList<CheckRow> rows;
    // Each row is judged from the same input, independently of the other rows' verdicts.
    for (const auto &head : heads)
        rows.append(row(head, verdict(QString::fromUtf16(head.id), input)));
    return rows;
}

QString summary(const QList<CheckRow> &rows)
{
    const auto healthy =
        std::count_if(rows.cbegin(), rows.cend(), [](const CheckRow &r) { return r.status == Status::Healthy; });
    const auto skipped =
        std::count_if(rows.cbegin(), rows.cend(), [](const CheckRow &r) { return r.status == Status::Skipped; });
    // The total starts from itemCount and not from the list's length: 10 healthy and 2 skipped
    // rows give "正常 10 / 12", and an empty list gives "正常 0 / 14". The floor at 0 matters only for
    // a list with more than 14 skipped rows.
    return QStringLiteral("正常 ") + QString::number(healthy) + QStringLiteral(" / ")
        + QString::number(std::max<qsizetype>(itemCount - skipped, 0));
}

std::optional<QString> helpTopic(const CheckRow &row)
{
    // Off, NotFound and Skipped stop here along with Healthy, as they are states and not faults.
    if (row.status != Status::Problem)
        return std::nullopt;
    const QString &id = row.id;
    // CheckRow keeps no reason code, so the cause is read back from the detail. The words searched
    // for below must stay in the sentences written by shortcutNote(), modelRow(), micRow() and the
    // camera branch.
    const auto has = [&](const char16_t *word) { return row.detail.contains(QString::fromUtf16(word)); };
    if (id == QLatin1String("network"))
        return QStringLiteral("hardware/network");
    if (id == QLatin1String("clock"))
        return QStringLiteral("hardware/clock");
    if (id == QLatin1String("shortcuts"))
        return has(u"冲突") ? QStringLiteral("keyboard/shortcut-conflict") : QStringLiteral("keyboard/shortcut-missing");
    if (id == QLatin1String("asr"))
        return QStringLiteral("asr/not-ready");
    if (id == QLatin1String("voice"))
        return QStringLiteral("voice/not-connected");
    if (id == QLatin1String("tts"))
        return QStringLiteral("tts/not-ready");
    // Each word belongs to one sentence of modelRow(): "网络不通，不再检测" leads to the network topic,
    // "时间不对，不再连接" to the clock. A detail with none of the words, such as "模型连不上", ends at
    // model/unreachable.
    if (id == QLatin1String("model")) {
        if (has(u"网络"))
            return QStringLiteral("hardware/network");
        if (has(u"时间"))
            return QStringLiteral("hardware/clock");
        if (has(u"密钥"))
            return QStringLiteral("model/no-key");
        if (has(u"没有返回文字"))
            return QStringLiteral("model/empty-reply");
        return QStringLiteral("model/unreachable");
    }
    if (id == QLatin1String("phone"))
        return QStringLiteral("hardware/phone");
    if (id == QLatin1String("phone-camera"))
        return QStringLiteral("hardware/phone-camera");
    if (id == QLatin1String("phone-mic"))
        return QStringLiteral("hardware/phone-mic");
    if (id == QLatin1String("camera"))
        return has(u"黑") ? QStringLiteral("camera/black-frame") : QStringLiteral("camera/no-picture");
    // "没有麦克风权限" and "还没询问麦克风权限" lead to the permission topic; other microphone problems share the
    // device topic.
    if (id == QLatin1String("mic"))
        return has(u"权限") || has(u"询问") ? QStringLiteral("microphone/permission")
                                              : QStringLiteral("microphone/no-device");
    if (id == QLatin1String("speaker"))
        return QStringLiteral("speaker/no-device");
    // Ids without a topic, such as "keyboard", end here.
    return std::nullopt;
}

}
