/*
 * Checks what a route pick does to the settings, the status line, the trace and "settings.json",
 * and how restoring the defaults undoes it. A pick goes through cascadeVoice, which may move other
 * routes along with the picked one, then sets the lock and saves. The session's cascading flag
 * ties these together: it is up while routes are written, and a pick made in that time is dropped.
 * Results are compared twice, live through now() and on disk through savedWhen, which waits for
 * the save. The last test covers the three keys that must hold text to count as ready.
 */
#include "RouteDesk.h"

#include "Support/Printers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Edit = std::function<void(DeskSettings &)>;

// The four routes as one value, so a single comparison covers them and a failure shows them all.
struct Routes {
    QString mic, asr, tts, speaker;
    bool operator==(const Routes &) const = default;
};

Routes routesOf(const DeskSettings &s)
{
    return {s.audioInput, s.asrRoute, s.ttsRoute, s.speakerRoute};
}

// A key absent from the file reads as an empty string, so a route that was not saved fails the
// comparison.
Routes routesOf(const QJsonObject &saved)
{
    return {saved["audioInput"].toString(), saved["asrRoute"].toString(), saved["ttsRoute"].toString(),
            saved["speakerRoute"].toString()};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Routes. A failure then prints as "computer/computer/cloud/computer".
void PrintTo(const Routes &r, std::ostream *os)
{
    *os << (r.mic + u'/' + r.asr + u'/' + r.tts + u'/' + r.speaker).toStdString();
}

} // namespace

// A pick can pull other routes along. With synthesis and playback both on the phone, picking
// speaker=computer also moves synthesis to "cloud": two guarded changes, then the lock. The lock
// is set even if no route changes, and even for an unknown field.
TEST(VoiceRoutePick, APickCascadesLocksSavesAndTraces)
{
    struct Case {
        const char *name;
        Edit before;
        QString field;
        QString value;
        Routes after;
        int routeWrites; // published changes while the routes are written
    };
    const Case cases[] = {
        {"the route already in force is still locked", {}, "mic", "computer",
         {"computer", "computer", "computer", "computer"}, 0},
        {"the computer's speaker takes reading off the phone", [](DeskSettings &s) {
             s.ttsRoute = "phone";
             s.speakerRoute = "phone";
         }, "speaker", "computer", {"computer", "computer", "cloud", "computer"}, 2},
        {"the phone's dictation listens through the phone", {}, "asr", "phone",
         {"phone", "phone", "computer", "computer"}, 2},
        {"reading on the phone plays on the phone", {}, "tts", "phone", {"computer", "computer", "phone", "phone"}, 2},
        {"an unknown field changes no route", {}, "volume", "loud", {"computer", "computer", "computer", "computer"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RouteDesk desk;
        if (c.before)
            desk.settings(c.before);
        // Every change is seen with the guard that tells observers not to cascade themselves.
        QList<bool> guarded;
        // Connected after the row's own edit, so the list holds changes made by the pick alone.
        QObject::connect(desk.session->records(), &RecordsState::settingsChanged, desk.session.get(),
                         [&] { guarded.append(desk.session->speech().cascading); });

        desk.route->cascadeVoice(c.field, c.value);

        EXPECT_EQ(routesOf(desk.now()), c.after);
        EXPECT_TRUE(desk.now().audioRouteLocked);
        // The parentheses matter: this is routeWrites copies of true, where braces would make a
        // list of two elements. Two writes give true, true, and the lock below adds false.
        QList<bool> expected(c.routeWrites, true);
        expected.append(false); // the lock
        EXPECT_EQ(guarded, expected);
        EXPECT_FALSE(desk.session->speech().cascading);
        EXPECT_EQ(desk.status(), "已锁定语音路由（" + c.field + "=" + c.value + "）。后台探测不会覆盖。");
        EXPECT_EQ(desk.trace("voice route"),
                  QStringList{"status voice route lock field=" + c.field + " value=" + c.value + " mic=" + c.after.mic
                              + " asr=" + c.after.asr + " tts=" + c.after.tts + " speaker=" + c.after.speaker});
        // No row starts out locked, so waiting for the lock cannot be satisfied by a file written
        // before the pick.
        const QJsonObject saved = desk.savedWhen([](const QJsonObject &s) { return s["audioRouteLocked"].toBool(); });
        EXPECT_EQ(routesOf(saved), c.after);
    }
}

// The denied microphone matters only once the computer has to listen. The permissions are not
// refreshed by the test after the pick, so the line must come from the pick itself.
TEST(VoiceRoutePick, APickAsksForWhatTheNewRouteNeedsAndPublishesTheLine)
{
    RouteDesk desk;
    desk.settings([](DeskSettings &s) { s.asrRoute = "phone"; s.audioInput = "phone"; });
    desk.allow(DeskAuth::Denied, DeskAuth::Authorized);
    EXPECT_FALSE(desk.session->sheets()->permissionLine().has_value()) << "the phone listens: nothing is missing";

    desk.route->cascadeVoice("mic", "computer");
    // Stops the test here if there is no line, since the next check dereferences it.
    ASSERT_TRUE(desk.session->sheets()->permissionLine().has_value());
    EXPECT_EQ(desk.session->sheets()->permissionLine()->kind, "microphone");
}

TEST(VoiceRoutePick, NothingHappensWhileRoutesAreBeingWritten)
{
    RouteDesk desk;
    // A file that cannot be opened reads as empty, so the comparison also works if nothing has
    // been saved yet.
    const auto onDisk = [&] {
        QFile file(desk.kit.root() + "/settings.json");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray saved = onDisk();
    // Raised by hand to stand for a cascade under way; the pick below must then leave no change,
    // status, trace or save.
    desk.session->speech().cascading = true;
    const DeskSettings before = desk.now();
    const QString status = desk.status();
    QSignalSpy changes(desk.session->records(), &RecordsState::settingsChanged);

    desk.route->cascadeVoice("tts", "phone");

    EXPECT_EQ(desk.now(), before);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(desk.status(), status);
    EXPECT_TRUE(desk.trace("voice route").isEmpty());
    // Gives a save that was queued the chance to run before the file is read again.
    QCoreApplication::processEvents();
    EXPECT_EQ(onDisk(), saved) << "nothing is saved";
}

// Each setting starts away from its default, so a field that the restore skipped would show. The
// lock does not hold the restore back.
TEST(VoiceRoutePick, RestoringDefaultsPutsBackTheRecommendedRouteUnlocked)
{
    RouteDesk desk;
    desk.settings([](DeskSettings &s) {
        s.audioInput = "phone";
        s.asrRoute = "phone";
        s.ttsRoute = "phone";
        s.speakerRoute = "phone";
        s.micEnabled = false;
        s.speakerEnabled = false;
        s.asrMode = "stream";
        s.muted = true;
        s.audioRouteLocked = true;
    });

    desk.route->restoreVoiceDefaults();

    const DeskSettings &now = desk.now();
    EXPECT_EQ(routesOf(now), (Routes{"computer", "computer", "cloud", "computer"}));
    EXPECT_TRUE(now.micEnabled);
    EXPECT_TRUE(now.speakerEnabled);
    EXPECT_EQ(now.asrMode, "sentence");
    EXPECT_FALSE(now.muted);
    EXPECT_FALSE(now.audioRouteLocked);
    EXPECT_FALSE(desk.session->speech().cascading);
    EXPECT_EQ(desk.status(), VoiceCascade::defaultsRestored);
    EXPECT_EQ(desk.trace("voice route"), QStringList{"status voice route unlock restore-defaults muted=0"});
    // Synthesis was "phone" before the restore, so "cloud" in the file shows that the restored
    // settings have been written.
    const QJsonObject saved = desk.savedWhen([](const QJsonObject &s) { return s["ttsRoute"] == "cloud"; });
    EXPECT_EQ(routesOf(saved), (Routes{"computer", "computer", "cloud", "computer"}));
    EXPECT_FALSE(saved["audioRouteLocked"].toBool());
    EXPECT_FALSE(saved["muted"].toBool());
    EXPECT_EQ(saved["asrMode"].toString(), "sentence");

    // Unlocked again: a later pick goes through.
    desk.route->cascadeVoice("tts", "computer");
    EXPECT_EQ(desk.now().ttsRoute, "computer");
}

// Blanks are ignored when deciding whether a key has text, including line breaks and the
// full-width blank: "   " does not count, " a1 " does. The password neither helps nor hinders:
// "p1" does not make up for an empty app id.
TEST(VoiceRoutePick, TheIflytekKeysCountOnlyWithTextInAllThree)
{
    struct Case {
        const char *name;
        QString appId, key, secret, password;
        bool ready;
    };
    const Case cases[] = {
        {"all three", "a1", "k1", "s1", "", true},
        {"a key of blanks", "a1", "   ", "s1", "", false},
        {"a secret of line breaks and a full-width blank", "a1", "k1", "\n\r\t　", "", false},
        {"an empty app id", "", "k1", "s1", "p1", false},
        {"the password is not one of them", "a1", "k1", "s1", "", true},
        {"padded values count", " a1 ", "\tk1", "s1\n", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RouteDesk desk;
        desk.settings([&](DeskSettings &s) {
            s.xfyunAppId = c.appId;
            s.xfyunKey = c.key;
            s.xfyunSecret = c.secret;
            s.xfyunPassword = c.password;
        });
        EXPECT_EQ(desk.route->xfyunKeysReady(), c.ready);
        // The static form takes the settings as an argument and must agree with the member form.
        EXPECT_EQ(VoiceRoute::xfyunKeysReady(desk.now()), c.ready);
    }
}
