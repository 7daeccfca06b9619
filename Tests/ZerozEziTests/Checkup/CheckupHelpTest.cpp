/*
 * Checks the help texts that the checkup rows lead to: a key gives a title and a body, the empty
 * key gives the overview of the help centre, and keys it does not know get a fallback. Topic
 * titles are compared in full but their bodies mainly by the opening words, which ties a text to
 * its topic and leaves the rest free to change. The last test holds the advice about pictures to
 * the names PictureSources uses.
 */
#include "Checkup/CheckupHelp.h"
#include "PhoneLink/PictureSource.h"

#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(CheckupHelp, OverviewIsTheEmptyKey)
{
    EXPECT_EQ(CheckupHelp::title(QString()), QStringLiteral("帮助中心"));
    // A null QString and an empty one must both lead to the overview.
    EXPECT_EQ(CheckupHelp::title(QStringLiteral("")), QStringLiteral("帮助中心"));
    const QString overview = CheckupHelp::body(QString());
    EXPECT_TRUE(overview.startsWith(QStringLiteral("检测页在点「开始检测」之前")));
    EXPECT_TRUE(overview.contains(QStringLiteral("「查看办法」")));
}

TEST(CheckupHelp, TopicsAreTheirOwn)
{
    struct Case { const char *key; QString title; QString bodyStart; };
    // The help topic test of the checkup engine lists the same keys, so renaming one here means
    // changing the engine and its test as well.
    const Case cases[] = {
        {"hardware/network", "网络", "这一项看的是家里的地址"},
        {"hardware/clock", "系统时间", "系统年份要在 2024 到 2032。"},
        {"hardware/phone", "手机硬件", "这一项认的是已经连上的控制"},
        {"hardware/phone-camera", "手机相机权限", "手机还没连上时"},
        {"hardware/phone-mic", "手机麦克风权限", "听写不在手机上时"},
        {"camera/black-frame", "画面是黑的", "已经收到画面"},
        {"camera/no-picture", "画面还没到", "还没有实拍画面。"},
        {"keyboard/shortcut-conflict", "快捷键冲突", "同一个键绑了两个动作。"},
        {"keyboard/shortcut-missing", "快捷键没设", "九个动作里有的还没有键。"},
        {"asr/not-ready", "语音识别没就绪", "电脑听写要有语音识别权限"},
        {"voice/not-connected", "语音没连上", "语音连接跟着当前听写路线走。"},
        {"tts/not-ready", "朗读没就绪", "朗读要有一个中文语音包（本机或经zu网关的系统朗读）。"},
        {"model/no-key", "还没有模型密钥", "还没有模型密钥。到设置的「语音和大模型」页填入密钥，再点保存设置并生效。"},
        {"model/unreachable", "模型连不上", "密钥在，但这次对话请求没有回到 HTTP 200。"},
        {"model/empty-reply", "模型没有返回文字", "接口回来了，但回复里没有文字。"},
        {"microphone/permission", "麦克风权限", "到系统设置的声音或隐私设置里允许voze使用麦克风。"},
        {"microphone/no-device", "麦克风打不开", "默认麦克风打不开。看是不是没插麦克风"},
        {"speaker/no-device", "扬声器打不开", "当前朗读路线打不开。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(CheckupHelp::title(QString::fromLatin1(c.key)), c.title);
        EXPECT_TRUE(CheckupHelp::body(QString::fromLatin1(c.key)).startsWith(c.bodyStart));
    }
    // The years given to the user have to match the range the clock row accepts, 2024 and 2032
    // included.
    EXPECT_EQ(CheckupHelp::body(QStringLiteral("hardware/clock")),
              QStringLiteral("系统年份要在 2024 到 2032。年份不对时，大模型也不会再去连接。把电脑的日期与时间改到自动设置后再测一次。"));
}

TEST(CheckupHelp, UnknownKeysGetTheFallback)
{
    // Keys are matched as they stand, with no trimming and no folding of case, and the part before
    // the slash is no key by itself.
    for (const char *key : {"Hardware/network", "hardware/network ", " hardware/phone", "hardware", "nothing"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(CheckupHelp::title(QString::fromLatin1(key)), QStringLiteral("帮助"));
        EXPECT_EQ(CheckupHelp::body(QString::fromLatin1(key)), QStringLiteral("帮助页还没放好"));
    }
}

// The advice about the picture names every kind of phone the desk takes a picture from, by the
// words the desk names them with, and the USB camera where it serves too; a USB camera has no
// phone permissions to give.
TEST(CheckupHelp, ThePictureTopicsNameEveryKindThatServes)
{
    // The names are asked for and not typed in, so a new name for a source fails here until the
    // help text follows.
    const QString iPhone = PictureSources::name(PictureSource::IPhone);
    const QString android = PictureSources::name(PictureSource::Android);
    const QString camera = PictureSources::name(PictureSource::UsbCamera);
    struct Case {
        const char *key;
        QStringList named;
    };
    const Case cases[] = {
        {"hardware/phone", {iPhone, android, camera}},
        {"hardware/phone-camera", {iPhone, android}},
        {"camera/no-picture", {iPhone, android, camera}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const QString body = CheckupHelp::body(QString::fromLatin1(c.key));
        for (const QString &kind : c.named)
            EXPECT_TRUE(body.contains(kind)) << "the help names no " << kind.toStdString() << ": " << body.toStdString();
    }
    // No topic's advice is for the iPhone alone.
    for (const char *key : {"", "hardware/network", "hardware/clock", "hardware/phone", "hardware/phone-camera",
                            "hardware/phone-mic", "camera/black-frame", "camera/no-picture", "keyboard/shortcut-conflict",
                            "keyboard/shortcut-missing", "asr/not-ready", "voice/not-connected", "tts/not-ready",
                            "model/no-key", "model/unreachable", "model/empty-reply", "microphone/permission",
                            "microphone/no-device", "speaker/no-device"}) {
        SCOPED_TRACE(key);
        const QString body = CheckupHelp::body(QString::fromLatin1(key));
        // Only advice that mentions the iPhone has to mention Android as well; topics about other
        // matters pass without either.
        if (body.contains(iPhone)) {
            EXPECT_TRUE(body.contains(android)) << body.toStdString();
        }
    }
}
