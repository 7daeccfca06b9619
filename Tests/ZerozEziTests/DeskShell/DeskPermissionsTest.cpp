/*
 * Checks which permission problem the desk reports, and in what words, from the state of
 * microphone, speech recognition and camera. line gives the standing warning and looks only at
 * what is in use, while holdHint speaks up when the user holds to talk and is stricter about what
 * counts as ready. Both return at most one line, made of a kind, a text, a settings page and a
 * button label. The last test covers the words that stand for each state.
 */
#include "DeskShell/DeskPermissions.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {
constexpr auto Allowed = DeskAuth::Authorized;
constexpr auto Denied = DeskAuth::Denied;
constexpr auto Restricted = DeskAuth::Restricted;
constexpr auto NotAsked = DeskAuth::NotDetermined;
constexpr auto Unknown = DeskAuth::Unknown;
constexpr auto Missing = DeskAuth::Missing;
}

TEST(DeskPermissions, WarningPicksTheFirstNeededPermissionThatIsOff)
{
    struct Case {
        const char *name;
        DeskAuth microphone, speech, camera;
        bool macCamera, needsMic, needsSpeech;
        std::optional<QString> kind;
    };
    // Denied and Restricted count as off; a state not yet asked or unknown gives no warning. The
    // camera matters only while the computer's own one is used, so in the second row its denial is
    // passed over and the microphone is named. When microphone and speech are both off, the
    // microphone comes first.
    const Case cases[] = {
        {"camera denied while used", Allowed, Allowed, Denied, true, true, true, QStringLiteral("camera")},
        {"camera denied but phone picture", Denied, Allowed, Denied, false, true, true, QStringLiteral("microphone")},
        {"microphone not asked yet", NotAsked, Allowed, Allowed, false, true, true, std::nullopt},
        {"microphone restricted", Restricted, Denied, Allowed, false, true, true, QStringLiteral("microphone")},
        {"microphone not needed", Denied, Denied, Allowed, false, false, true, QStringLiteral("speech")},
        {"speech unknown", Allowed, Unknown, Allowed, true, true, true, std::nullopt},
        {"nothing needed", Denied, Denied, Denied, false, false, false, std::nullopt},
        {"no microphone at all", Missing, Allowed, Allowed, false, true, true, QStringLiteral("microphone")},
        {"no microphone, none needed", Missing, Allowed, Allowed, false, false, true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = DeskPermissions::line(c.microphone, c.speech, c.camera, c.macCamera, c.needsMic, c.needsSpeech);
        // ASSERT ends the test on a mismatch, so c.kind surely holds a value where it is read
        // below.
        ASSERT_EQ(line.has_value(), c.kind.has_value());
        if (line) {
            EXPECT_EQ(line->kind, *c.kind);
        }
    }
}

TEST(DeskPermissions, LinesCarryTextPageAndButton)
{
    EXPECT_EQ(DeskPermissions::line(Allowed, Allowed, Denied, true, false, false),
              (DeskPermissionLine{QStringLiteral("camera"),
                                  QStringLiteral("摄像头权限已关闭。本机摄像头打不开，画面仍走手机有线。"),
                                  QStringLiteral("settings:camera"), QStringLiteral("系统设置")}));
    // Speech has no settings page to open, so page and button stay empty, and howTo below has no
    // text for it either.
    EXPECT_EQ(DeskPermissions::line(Allowed, Denied, Allowed, false, true, true),
              (DeskPermissionLine{QStringLiteral("speech"), QStringLiteral("语音识别用不了。说的话转不成文字。"),
                                  QString(), QString()}));
    // Where no panel opens, the desk tells what to do by hand.
    EXPECT_TRUE(DeskPermissions::howTo(QStringLiteral("microphone")).contains(QStringLiteral("声音设置")));
    EXPECT_TRUE(DeskPermissions::howTo(QStringLiteral("camera")).contains(QStringLiteral("摄像头")));
    EXPECT_EQ(DeskPermissions::howTo(QStringLiteral("speech")), QString());
}

// A missing microphone is said as such, with no settings button: no switch brings it back.
TEST(DeskPermissions, NoMicrophoneIsNoPermissionMatter)
{
    EXPECT_EQ(DeskPermissions::line(Missing, Allowed, Allowed, false, true, false),
              (DeskPermissionLine{QStringLiteral("microphone"), QStringLiteral("没有找到麦克风。插上麦克风或耳机后再试。"),
                                  QString(), QString()}));
    // The hint keeps the same kind but has its own text, which points to the phone as the way to
    // go on talking.
    EXPECT_EQ(DeskPermissions::holdHint(Missing, Allowed),
              (DeskPermissionLine{QStringLiteral("microphone"),
                                  QStringLiteral("没有找到麦克风。按住说话等手机把这句话送进对话。"), QString(), QString()}));
    // Missing is not one of the switched-off states, so line and holdHint have to deal with it
    // separately.
    EXPECT_FALSE(DeskPermissions::turnedOff(Missing));
}

TEST(DeskPermissions, HoldHint)
{
    const QString micHint = QStringLiteral("这台电脑的麦克风还不能用。按住说话等手机把这句话送进对话。");
    const QString speechHint = QStringLiteral("这台电脑的语音识别还不能用。按住说话等手机把这句话送进对话。");
    struct Case { const char *name; DeskAuth microphone, speech; std::optional<QString> line; };
    // Anything short of Authorized brings a hint, including states that line passes over, such as
    // speech not asked yet. The microphone is named first when neither is ready.
    const Case cases[] = {
        {"both allowed", Allowed, Allowed, std::nullopt},
        {"microphone denied, speech allowed", Denied, Allowed, micHint},
        {"speech not asked yet", Allowed, NotAsked, speechHint},
        {"both unknown", Unknown, Unknown, micHint},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto hint = DeskPermissions::holdHint(c.microphone, c.speech);
        // Only the text is compared, and no hint on either side counts as equal.
        EXPECT_EQ(hint ? std::optional<QString>(hint->line) : std::nullopt, c.line);
    }
    // A denied microphone carries a settings page, unlike a missing one.
    EXPECT_EQ(DeskPermissions::holdHint(Denied, Allowed)->settingsURL, QStringLiteral("settings:sound"));
}

TEST(DeskPermissions, AuthWords)
{
    // Each state must survive the way to text and back. The list is written by hand, so a new
    // state has to be added here as well as to both conversions.
    for (const auto auth : {NotAsked, Restricted, Denied, Allowed, Unknown, Missing})
        EXPECT_EQ(deskAuthFromString(toString(auth)), auth);
    EXPECT_EQ(toString(NotAsked), QStringLiteral("notDetermined"));
    EXPECT_EQ(toString(Missing), QStringLiteral("missing"));
    // Words are matched with their case, and one that does not match gives no value at all instead
    // of DeskAuth::Unknown.
    EXPECT_EQ(deskAuthFromString(QStringLiteral("Denied")), std::nullopt);
}
