/*
 * Checks the rules that turn one set of readings about a desk, the Input, into the rows of the
 * checkup page, the summary count and the help topic behind a row. The table tests start from
 * healthy(), where everything works, change a few fields and hand the case to check(), which runs
 * evaluate() and compares just the rows named there. That way a case shows what its own change
 * does. The readings are plain values set by the tests, with no device or network set up for them.
 */
#include "Checkup/CheckupEngine.h"

#include "Checkup/CheckupHelp.h"
#include "Dialog/ShortcutBook.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

#include <functional>

// GoogleTest finds this by argument-dependent lookup, so it has to stand outside the unnamed
// namespace below. Title and group are left out of the text; the page order test compares those on
// their own.
void PrintTo(const CheckRow &row, std::ostream *os)
{
    *os << '{' << row.id.toStdString() << ", " << CheckupEngine::label(row.status).toStdString() << ", " << row.detail.toStdString() << '}';
}

namespace {

// Everything working: a Mac with a keyboard, dictation, a Chinese voice, a reachable model
// and a linked phone showing a bright picture.
CheckupEngine::Input healthy()
{
    // Fields not set here, such as modelPending, modelEmpty, modelLocal and source, keep the
    // defaults of Input. The cases rely on that, so a new field needs a default that means nothing
    // is wrong, or a line here.
    CheckupEngine::Input in;
    in.host = QStringLiteral("192.168.1.20");
    // Has to lie within 2024 to 2032, or the clock row fails and the model row with it.
    in.year = 2026;
    in.sawKeyboard = true;
    in.shortcuts = ShortcutMap::defaults();
    in.asrRoute = QStringLiteral("computer");
    in.ttsRoute = QStringLiteral("computer");
    in.micEnabled = true;
    in.speakerEnabled = true;
    in.hasKey = true;
    in.modelReachable = true;
    in.phoneLinked = true;
    in.hasFrame = true;
    in.networkOK = true;
    in.networkDetail = QStringLiteral("192.168.1.20 · 外网可达");
    in.micOpenOK = true;
    in.micAuth = QStringLiteral("authorized");
    in.speechAuthOK = true;
    in.speechAvailable = true;
    in.chineseVoiceOK = true;
    in.dictationTitle = QStringLiteral("电脑系统听写");
    in.controlLinked = true;
    in.keyboardCount = 1;
    // Well above 8, the least brightness that still counts as a picture.
    in.frameLuma = 120;
    return in;
}

CheckRow rowOf(const QList<CheckRow> &rows, const QString &id)
{
    for (const auto &row : rows)
        if (row.id == id)
            return row;
    // Records the failure without stopping the test; the blank row returned then fails the
    // comparisons in check() too, under the same trace.
    ADD_FAILURE() << "no row " << id.toStdString();
    return {};
}

using Status = CheckRow::Status;

struct Expect {
    const char *id;
    Status status;
    QString detail;
    // Left empty, it asserts that the row offers no help topic, rather than skipping that check.
    std::optional<QString> topic = {};
};

struct Case {
    const char *name;
    std::function<void(CheckupEngine::Input &)> change;
    // Only these rows are compared; other rows the change touches go unchecked unless they are
    // listed.
    QList<Expect> rows;
};

void check(const Case &c)
{
    SCOPED_TRACE(c.name);
    CheckupEngine::Input in = healthy();
    c.change(in);
    const QList<CheckRow> rows = CheckupEngine::evaluate(in);
    for (const auto &e : c.rows) {
        SCOPED_TRACE(e.id);
        const CheckRow row = rowOf(rows, QString::fromLatin1(e.id));
        EXPECT_EQ(row.status, e.status);
        EXPECT_EQ(row.detail, e.detail);
        EXPECT_EQ(CheckupEngine::helpTopic(row), e.topic);
    }
}

const Status ok = Status::Healthy;
const Status problem = Status::Problem;
const Status notFound = Status::NotFound;
const Status off = Status::Off;
const Status skipped = Status::Skipped;

} // namespace

TEST(CheckupEngine, RowsComeInPageOrderWithTitlesAndGroups)
{
    const QList<CheckRow> rows = CheckupEngine::evaluate(healthy());
    // Stops the test on a wrong size, because the loop below indexes the rows directly.
    ASSERT_EQ(rows.size(), CheckupEngine::itemCount);
    const QStringList ids{"network", "clock", "keyboard", "shortcuts", "asr", "tts", "model",
                          "phone", "phone-camera", "phone-mic", "camera", "voice", "mic", "speaker"};
    const QStringList titles{"网络连接状态", "系统时间", "键盘连接", "键盘快捷键", "语音识别", "朗读", "大模型",
                             "手机硬件连接", "手机相机权限", "手机麦克风权限", "摄像头连接", "语音连接", "麦克风连接",
                             "扬声器连接"};
    const QList<CheckRow> waiting = CheckupEngine::pending();
    ASSERT_EQ(waiting.size(), 14);
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].id, ids[i]);
        EXPECT_EQ(rows[i].title, titles[i]);
        // The first seven rows, network to model, belong to the computer and the other seven to
        // the phone, although the mic and speaker rows can also report the computer's own devices.
        EXPECT_EQ(rows[i].group, i < 7 ? QStringLiteral("电脑") : QStringLiteral("手机"));
        EXPECT_EQ(waiting[i], (CheckRow{ids[i], titles[i], rows[i].group, Status::Pending, "待检测"}));
    }
}

// The phone microphone is never probed in this version: its row reads 未检测, and a desk where
// everything that was checked works reads all good.
TEST(CheckupEngine, HealthyDeskCountsEveryCheckedRow)
{
    const QList<CheckRow> rows = CheckupEngine::evaluate(healthy());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id.toStdString());
        EXPECT_EQ(row.status, row.id == u"phone-mic" ? skipped : ok);
        EXPECT_EQ(CheckupEngine::helpTopic(row), std::nullopt);
    }
    // Skipped rows leave the total: 14 items less phone-mic gives 13, and the other 13 are
    // healthy.
    EXPECT_EQ(CheckupEngine::summary(rows), QStringLiteral("正常 13 / 13"));
    EXPECT_EQ(CheckupEngine::summary(CheckupEngine::pending()), QStringLiteral("正常 0 / 14"));
    EXPECT_EQ(CheckupEngine::summary({}), QStringLiteral("正常 0 / 14"));
    // The total comes from the fixed 14 items and not from the rows passed in. The first 12 rows
    // include the skipped phone-mic, so 11 of 13; the first 9 stop before it, so 9 of 14.
    EXPECT_EQ(CheckupEngine::summary(rows.mid(0, 12)), QStringLiteral("正常 11 / 13"));
    EXPECT_EQ(CheckupEngine::summary(rows.mid(0, 9)), QStringLiteral("正常 9 / 14"));
}

TEST(CheckupEngine, ComputerRows)
{
    // The model row gives the first reason that applies: a failed network, then a bad year, then a
    // missing key. With 2033 and no key the clock is named; with 2033 and no network the network
    // is. modelLocal lifts the network condition, but a missing key still counts. A running test
    // reads 检测中 even though modelReachable is false. When the network passed, a blank detail falls
    // back to the trimmed host and then to a fixed text. A keyboard count of -1 means it could not
    // be read, and seen typing then stands for one keyboard.
    const Case cases[] = {
        {"network detail from the check", [](auto &) {}, {{"network", ok, "192.168.1.20 · 外网可达"}}},
        {"network failed without detail", [](auto &in) { in.networkOK = false; in.networkDetail = " \n"; },
         {{"network", problem, "只有本机地址", "hardware/network"},
          {"model", problem, "网络不通，不再检测", "hardware/network"}}},
        {"network passed without detail shows the host", [](auto &in) { in.networkDetail.clear(); in.host = " 10.0.0.5 "; },
         {{"network", ok, "10.0.0.5"}}},
        {"network passed without detail or host", [](auto &in) { in.networkDetail.clear(); in.host.clear(); },
         {{"network", ok, "已连接"}}},
        {"first good year", [](auto &in) { in.year = 2024; }, {{"clock", ok, "2024"}}},
        {"last good year", [](auto &in) { in.year = 2032; }, {{"clock", ok, "2032"}}},
        {"year too early stops the model test", [](auto &in) { in.year = 2023; },
         {{"clock", problem, "系统年份是2023，不在正常范围", "hardware/clock"},
          {"model", problem, "时间不对，不再连接", "hardware/clock"}}},
        {"year too late", [](auto &in) { in.year = 2033; in.hasKey = false; },
         {{"clock", problem, "系统年份是2033，不在正常范围", "hardware/clock"},
          {"model", problem, "时间不对，不再连接", "hardware/clock"}}},
        {"network failure wins over the clock", [](auto &in) { in.year = 2033; in.networkOK = false; },
         {{"model", problem, "网络不通，不再检测", "hardware/network"}}},
        // A model on this computer needs no network: it is asked all the same.
        {"the model on this computer answers without the network",
         [](auto &in) { in.networkOK = false; in.networkDetail.clear(); in.modelLocal = true; },
         {{"network", problem, "只有本机地址", "hardware/network"}, {"model", ok, "模型有响应"}}},
        {"the model on this computer is being asked without the network",
         [](auto &in) { in.networkOK = false; in.modelLocal = true; in.modelPending = true; in.modelReachable = false; },
         {{"model", Status::Running, "检测中"}}},
        {"the model on this computer does not answer",
         [](auto &in) { in.networkOK = false; in.modelLocal = true; in.modelReachable = false; },
         {{"model", problem, "模型连不上", "model/unreachable"}}},
        {"the model on this computer without a key", [](auto &in) { in.networkOK = false; in.modelLocal = true; in.hasKey = false; },
         {{"model", problem, "还没有模型密钥", "model/no-key"}}},
        {"three keyboards", [](auto &in) { in.keyboardCount = 3; in.sawKeyboard = false; },
         {{"keyboard", ok, "已发现 3 个键盘"}}},
        {"count unreadable but typing seen", [](auto &in) { in.keyboardCount = -1; }, {{"keyboard", ok, "已发现 1 个键盘"}}},
        {"no keyboard", [](auto &in) { in.keyboardCount = 0; in.sawKeyboard = false; },
         {{"keyboard", notFound, "没有发现键盘"}}},
        {"no key", [](auto &in) { in.hasKey = false; }, {{"model", problem, "还没有模型密钥", "model/no-key"}}},
        {"model test out", [](auto &in) { in.modelPending = true; in.modelReachable = false; },
         {{"model", Status::Running, "检测中"}}},
        {"model answered empty", [](auto &in) { in.modelEmpty = true; },
         {{"model", problem, "模型没有返回文字", "model/empty-reply"}}},
        {"model unreachable", [](auto &in) { in.modelReachable = false; },
         {{"model", problem, "模型连不上", "model/unreachable"}}},
    };
    for (const auto &c : cases)
        check(c);
}

TEST(CheckupEngine, ShortcutNote)
{
    ShortcutMap::Map sharing = ShortcutMap::defaults();
    // Puts voice and mute on one key. The message names voice, the earlier of the two actions.
    sharing.insert(QStringLiteral("mute"), sharing.value(QStringLiteral("voice")));
    ShortcutMap::Map missingAndSharing = sharing;
    // An empty key on chat comes on top of the shared one; the missing key is what gets reported.
    missingAndSharing.insert(QStringLiteral("chat"), QString());
    ShortcutMap::Map laterPair = ShortcutMap::defaults();
    // Gives keyboardGuide the key of guide. The expected text names the guide action, which shows
    // that the earlier member of the pair is named here too.
    laterPair.insert(QStringLiteral("keyboardGuide"), laterPair.value(QStringLiteral("guide")));
    const Case cases[] = {
        {"empty map", [](auto &in) { in.shortcuts.clear(); },
         {{"shortcuts", problem, "快捷键没设", "keyboard/shortcut-missing"}}},
        {"voice and mute share a key", [=](auto &in) { in.shortcuts = sharing; },
         {{"shortcuts", problem, ShortcutBook::display(sharing.value("voice")) + " 已经用于语音对讲，快捷键冲突",
           "keyboard/shortcut-conflict"}}},
        {"a missing key wins over a later conflict", [=](auto &in) { in.shortcuts = missingAndSharing; },
         {{"shortcuts", problem, "快捷键没设", "keyboard/shortcut-missing"}}},
        {"conflict names the earlier action", [=](auto &in) { in.shortcuts = laterPair; },
         {{"shortcuts", problem, ShortcutBook::display(laterPair.value("guide")) + " 已经用于快捷键提示表，快捷键冲突",
           "keyboard/shortcut-conflict"}}},
    };
    for (const auto &c : cases)
        check(c);
    // LeftAlt is shown by where it sits, left of the space bar, and not by its name.
    EXPECT_EQ(ShortcutBook::display(QStringLiteral("LeftAlt")), QStringLiteral("空格左边"));
}

TEST(CheckupEngine, VoiceRows)
{
    // In the asr cases, none is recognised with blanks around it, but None is taken as a value:
    // asr stays healthy while voice still fails. A leading blank makes " phone" no phone, so the
    // row is judged as computer dictation, which fails here because speechAvailable is false. The
    // old cloud route fails for dictation, yet for reading aloud the system voice takes over and
    // needs a Chinese voice. Phone reading needs the control link and no Chinese voice on the
    // computer.
    const Case cases[] = {
        {"dictation caption", [](auto &in) { in.dictationTitle = "  "; },
         {{"asr", ok, "电脑听写"}, {"voice", ok, "电脑听写"}}},
        {"dictation named", [](auto &) {},
         {{"asr", ok, "电脑听写 · 电脑系统听写"}, {"voice", ok, "电脑听写 · 电脑系统听写"}}},
        {"recognition unset with blanks", [](auto &in) { in.asrRoute = " none\n"; },
         {{"asr", problem, "没有可用的语音识别", "asr/not-ready"},
          {"voice", problem, "没有可用的语音识别", "voice/not-connected"}}},
        {"capital None is a value", [](auto &in) { in.asrRoute = "None"; },
         {{"asr", ok, "电脑听写 · 电脑系统听写"}, {"voice", problem, "语音没连上", "voice/not-connected"}}},
        {"cloud dictation retired", [](auto &in) { in.asrRoute = "cloud"; },
         {{"asr", problem, "云端听写已下线，请改用电脑听写或手机听写", "asr/not-ready"},
          {"voice", problem, "云端听写已下线，请改用电脑听写或手机听写", "voice/not-connected"}}},
        {"phone dictation", [](auto &in) { in.asrRoute = "phone"; },
         {{"asr", problem, "选了手机，这一版还不能把字送回", "asr/not-ready"},
          {"phone-mic", problem, "这一版还没有把手机麦克风送上来", "hardware/phone-mic"},
          {"voice", problem, "语音没连上", "voice/not-connected"},
          {"mic", problem, "手机麦这一版还没有送到电脑", "microphone/no-device"}}},
        {"phone with a leading blank is no phone", [](auto &in) { in.asrRoute = " phone"; in.speechAvailable = false; },
         {{"asr", problem, "语音识别没就绪", "asr/not-ready"},
          {"phone-mic", skipped, "这次不查手机麦克风"},
          {"mic", ok, "电脑麦克风"}}},
        {"speech not ready", [](auto &in) { in.speechAuthOK = false; },
         {{"asr", problem, "语音识别没就绪", "asr/not-ready"}, {"voice", problem, "语音没连上", "voice/not-connected"}}},
        {"read-aloud off", [](auto &in) { in.speakerEnabled = false; in.ttsRoute.clear(); },
         {{"tts", off, "朗读已关闭"}, {"speaker", off, "扬声器已关闭"}}},
        {"read-aloud unset", [](auto &in) { in.ttsRoute = "none"; },
         {{"tts", problem, "没有可用的朗读", "tts/not-ready"},
          {"speaker", problem, "没有可用的朗读", "speaker/no-device"}}},
        {"old cloud reading, the fresh default: the system voice reads it", [](auto &in) { in.ttsRoute = "cloud"; },
         {{"tts", ok, "电脑朗读"}, {"speaker", ok, "电脑朗读"}}},
        {"old cloud reading without a Chinese voice", [](auto &in) { in.ttsRoute = "cloud"; in.chineseVoiceOK = false; },
         {{"tts", problem, "朗读没就绪", "tts/not-ready"}, {"speaker", problem, "朗读没就绪", "speaker/no-device"}}},
        {"phone reading with control", [](auto &in) { in.ttsRoute = "phone"; in.chineseVoiceOK = false; },
         {{"tts", ok, "手机朗读（控制已连）"}, {"speaker", ok, "手机朗读（控制已连）"}}},
        {"voice named", [](auto &in) { in.ttsVoiceName = " Tingting "; },
         {{"tts", ok, "电脑朗读（Tingting）"}, {"speaker", ok, "电脑朗读（Tingting）"}}},
        {"no Chinese voice", [](auto &in) { in.chineseVoiceOK = false; },
         {{"tts", problem, "朗读没就绪", "tts/not-ready"}, {"speaker", problem, "朗读没就绪", "speaker/no-device"}}},
        {"microphone off even when denied", [](auto &in) { in.micEnabled = false; in.micAuth = "denied"; },
         {{"mic", off, "麦克风已关闭"}}},
        {"microphone never asked", [](auto &in) { in.micAuth = "notDetermined"; },
         {{"mic", problem, "还没询问麦克风权限", "microphone/permission"}}},
        {"microphone denied", [](auto &in) { in.micAuth = "denied"; },
         {{"mic", problem, "没有麦克风权限", "microphone/permission"}}},
        {"microphone restricted", [](auto &in) { in.micAuth = "restricted"; },
         {{"mic", problem, "没有麦克风权限", "microphone/permission"}}},
        {"no microphone at all", [](auto &in) { in.micAuth = "missing"; in.micOpenOK = false; },
         {{"mic", problem, "没有找到麦克风", "microphone/no-device"}}},
        {"microphone named", [](auto &in) { in.micName = "USB 麦克风"; }, {{"mic", ok, "电脑麦克风（USB 麦克风）"}}},
        {"microphone will not open", [](auto &in) { in.micOpenOK = false; },
         {{"mic", problem, "麦克风打不开", "microphone/no-device"}}},
    };
    // The microphone switch is judged before the permission, and micAuth before whether the device
    // opens. A denied microphone that is switched off therefore reads as off and not as a problem.
    // The value missing is a state of its own: it leads to the no-device topic, not the permission
    // one.
    for (const auto &c : cases)
        check(c);
}

TEST(CheckupEngine, PhoneAndPictureRows)
{
    // The phone row asks whether a phone is linked and the camera row whether a picture can be
    // seen, so a desk with no picture can still have a healthy phone row. Brightness below 8 is
    // black: 7.9 fails and 8.0 passes. The value -1 means brightness was not read, and must not be
    // taken for darkness. A black picture leaves phone-camera healthy, since frames are arriving.
    const Case cases[] = {
        {"control up, no picture", [](auto &in) { in.hasFrame = false; },
         {{"phone", ok, "控制已连，还没有画面"},
          {"phone-camera", problem, "还看不到画面", "hardware/phone-camera"},
          {"camera", notFound, "等待画面"}}},
        {"linked without control or picture", [](auto &in) { in.hasFrame = false; in.controlLinked = false; },
         {{"phone", ok, "手机已连上"}}}, // no phone said which it is
        {"picture too dark", [](auto &in) { in.frameLuma = 7.9; },
         {{"camera", problem, "画面是黑的", "camera/black-frame"}, {"phone-camera", ok, "已在出画面"}}},
        {"just bright enough", [](auto &in) { in.frameLuma = 8.0; }, {{"camera", ok, "有画面"}}},
        {"brightness unread", [](auto &in) { in.frameLuma = -1; }, {{"camera", ok, "有画面"}}},
        {"phone linked with computer dictation", [](auto &) {}, {{"phone-mic", skipped, "这次不查手机麦克风"}}},
    };
    for (const auto &c : cases)
        check(c);
}

// The phone row names what brings the picture: either kind of phone or a USB camera.
TEST(CheckupEngine, ThePhoneRowNamesWhatBringsThePicture)
{
    // With a picture the row stays healthy for each source and just the name changes. The USB
    // camera case has no control link, and the row does not ask for one. Unknown falls back to the
    // plain word for phone. The last case takes away link, picture and control together and finds
    // nothing.
    const Case cases[] = {
        {"an iPhone's picture", [](auto &in) { in.source = PictureSource::IPhone; }, {{"phone", ok, "iPhone 已连上"}}},
        {"an Android phone's picture", [](auto &in) { in.source = PictureSource::Android; },
         {{"phone", ok, "安卓手机已连上"}}},
        {"a USB camera's picture", [](auto &in) { in.source = PictureSource::UsbCamera; in.controlLinked = false; },
         {{"phone", ok, "USB 摄像头已连上"}}},
        {"a picture before the phone said which", [](auto &in) { in.source = PictureSource::Unknown; },
         {{"phone", ok, "手机已连上"}}},
        {"nothing", [](auto &in) { in.phoneLinked = in.hasFrame = in.controlLinked = false; },
         {{"phone", notFound, "还没有手机或摄像头画面"}}},
    };
    for (const auto &c : cases)
        check(c);
}

// Rows never read 正常 for a route known to fail or for a device that was not checked.
TEST(CheckupEngine, NoHealthyWordForKnownFailuresOrUncheckedDevices)
{
    // Phone dictation shows where skipped ends and problem begins: with a linked phone the
    // phone-mic row is a problem, as the voice cases show, but with no phone it is skipped. The
    // camera row is not found rather than skipped, so it still counts in the summary.
    const Case cases[] = {
        {"phone reading without control fails at play",
         [](auto &in) { in.ttsRoute = "phone"; in.controlLinked = false; },
         {{"tts", problem, "手机朗读（控制未连，点播放才会失败）", "tts/not-ready"},
          {"speaker", problem, "手机朗读（控制未连，点播放才会失败）", "speaker/no-device"}}},
        {"phone absent: camera permission unchecked",
         [](auto &in) { in.phoneLinked = false; in.hasFrame = false; in.controlLinked = false; },
         {{"phone", notFound, "还没有手机或摄像头画面"},
          {"phone-camera", skipped, "手机还没连上，这次不查权限"},
          {"phone-mic", skipped, "这次不查手机麦克风"},
          {"camera", notFound, "等待画面"}}},
        {"phone absent with phone dictation", [](auto &in) { in.phoneLinked = false; in.asrRoute = "phone"; },
         {{"phone-mic", skipped, "这次不查手机麦克风"}}},
    };
    for (const auto &c : cases)
        check(c);

    CheckupEngine::Input away = healthy();
    away.phoneLinked = away.hasFrame = away.controlLinked = false;
    // The total is 14 less the two skipped phone rows, 12. Of these tts, speaker, phone and camera
    // are not healthy, which leaves 8.
    away.ttsRoute = QStringLiteral("phone");
    // Two phone rows were not checked; the failing read-aloud rows still count.
    EXPECT_EQ(CheckupEngine::summary(CheckupEngine::evaluate(away)), QStringLiteral("正常 8 / 12"));
    // Several causes share this topic, so the help text behind it has to cover the missing control
    // link as well.
    EXPECT_TRUE(CheckupHelp::body(QStringLiteral("tts/not-ready")).contains(QStringLiteral("控制还没连上")));
    EXPECT_TRUE(CheckupHelp::body(QStringLiteral("speaker/no-device")).contains(QStringLiteral("控制还没连上")));
    EXPECT_TRUE(CheckupHelp::body(QStringLiteral("hardware/phone-camera")).contains(QStringLiteral("记为未检测")));
    EXPECT_TRUE(CheckupHelp::body(QStringLiteral("hardware/phone-mic")).contains(QStringLiteral("记为未检测")));
}

TEST(CheckupEngine, HelpTopics)
{
    const auto topic = [](const char *id, Status status, const QString &detail) {
        return CheckupEngine::helpTopic({QString::fromLatin1(id), {}, {}, status, detail});
    };
    // A row can be a problem and still have no topic.
    EXPECT_EQ(topic("keyboard", problem, "没有发现键盘"), std::nullopt);
    EXPECT_EQ(topic("unknown", problem, "x"), std::nullopt);
    EXPECT_EQ(topic("mic", off, "麦克风已关闭"), std::nullopt);
    EXPECT_EQ(topic("camera", notFound, "等待画面"), std::nullopt);
    EXPECT_EQ(topic("phone-mic", skipped, "这次不查手机麦克风"), std::nullopt);
    EXPECT_EQ(topic("camera", problem, "还没有画面"), QStringLiteral("camera/no-picture"));
    // The topic is picked by words found in the detail, in a fixed order. This made-up text holds
    // the words for network, time and key, and network wins; in the next one key wins over the
    // empty reply. Rewording a message in evaluate() can therefore send the user to another topic.
    EXPECT_EQ(topic("model", problem, "网络时间密钥"), QStringLiteral("hardware/network"));
    EXPECT_EQ(topic("model", problem, "密钥没有返回文字"), QStringLiteral("model/no-key"));
    // Every topic a row can lead to has its own help text.
    for (const char *t : {"hardware/network", "hardware/clock", "keyboard/shortcut-conflict", "keyboard/shortcut-missing",
                          "asr/not-ready", "voice/not-connected", "tts/not-ready", "model/no-key", "model/empty-reply",
                          "model/unreachable", "hardware/phone", "hardware/phone-camera", "hardware/phone-mic",
                          "camera/black-frame", "camera/no-picture", "microphone/permission", "microphone/no-device",
                          "speaker/no-device"}) {
        SCOPED_TRACE(t);
        // 帮助 is the title given to unknown keys, so another title shows that the topic has an
        // entry.
        EXPECT_NE(CheckupHelp::title(QString::fromLatin1(t)), QStringLiteral("帮助"));
    }
}

TEST(CheckupEngine, StatusLabels)
{
    struct Case { Status status; const char *label; };
    // Each label is checked in both directions, so no two statuses may share one.
    const Case cases[] = {{Status::Pending, "待检测"}, {Status::Running, "检测中"}, {Status::Healthy, "正常"},
                          {Status::Problem, "有问题"}, {Status::NotFound, "未发现"}, {Status::Off, "未开启"},
                          {Status::Skipped, "未检测"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CheckupEngine::label(c.status), QString::fromUtf8(c.label));
        EXPECT_EQ(CheckupEngine::statusFromLabel(QString::fromUtf8(c.label)), c.status);
    }
    // Labels must match in full: a trailing blank or a part of 有问题 gives no status instead of a
    // near guess.
    for (const char *unknown : {"", "ok", "正常 ", "问题"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(CheckupEngine::statusFromLabel(QString::fromUtf8(unknown)), std::nullopt);
    }
}
