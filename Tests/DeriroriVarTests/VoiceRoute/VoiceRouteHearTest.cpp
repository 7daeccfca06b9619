#include "RouteDesk.h"

#include "Support/Printers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// What the reading path looks like: synthesis, playback, the read-aloud switch and mute.
struct Path {
    QString tts;
    QString speaker;
    bool enabled = true;
    bool muted = false;
    bool operator==(const Path &) const = default;
};

Path pathOf(const DeskSettings &s)
{
    return {s.ttsRoute, s.speakerRoute, s.speakerEnabled, s.muted};
}

Path pathOf(const QJsonObject &saved)
{
    return {saved["ttsRoute"].toString(), saved["speakerRoute"].toString(), saved["speakerEnabled"].toBool(),
            saved["muted"].toBool()};
}

void PrintTo(const Path &p, std::ostream *os)
{
    *os << (p.tts + u'/' + p.speaker).toStdString() << (p.enabled ? " on" : " off") << (p.muted ? " muted" : "");
}

void setPath(RouteDesk &desk, const Path &path)
{
    desk.settings([&](DeskSettings &s) {
        s.ttsRoute = path.tts;
        s.speakerRoute = path.speaker;
        s.speakerEnabled = path.enabled;
        s.muted = path.muted;
    });
}

} // namespace

TEST(VoiceRouteHear, AHearTestReadsOnTheTestedPathThenPutsTheOldOneBack)
{
    struct Case {
        const char *name;
        Path before;
        bool phone; // the phone's test, else the computer's
        Path during;
        QStringList desk;
        QStringList handed;
        QString status;
    };
    const Case cases[] = {
        {"the computer while the cloud reads to the phone, muted", {"cloud", "phone", false, true}, false,
         {"computer", "computer"}, {VoiceRoute::computerHearText}, {}, ReadAloud::readingLine},
        {"the computer while everything is on it already", {"computer", "computer"}, false, {"computer", "computer"},
         {VoiceRoute::computerHearText}, {}, ReadAloud::readingLine},
        {"the phone while the computer reads", {"computer", "computer", false}, true, {"phone", "phone"}, {},
         {VoiceRoute::phoneReadText}, VoiceRoute::phoneHearLine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RouteDesk desk;
        setPath(desk, c.before);
        // The path in force when the reading is handed on: the desk starts speaking, or the
        // phone road is called.
        std::optional<Path> read;
        QObject::connect(desk.session->voice(), &VoiceState::speakingChanged, desk.session.get(),
                         [&] { read = pathOf(desk.now()); });
        desk.reading->setPhoneRoad([&](const QString &text, const std::optional<QUuid> &id) {
            read = pathOf(desk.now());
            desk.phone.append({text, id});
        });
        const bool switches = c.before != c.during;
        QSignalSpy changes(desk.session->records(), &RecordsState::settingsChanged);

        if (c.phone)
            desk.route->forcePhoneHearTest(VoiceRoute::phoneReadText);
        else
            desk.route->forceComputerHearTest();

        EXPECT_EQ(read, c.during);
        EXPECT_EQ(desk.voice->texts, c.desk);
        QStringList handed;
        for (const auto &h : desk.phone)
            handed.append(h.text);
        EXPECT_EQ(handed, c.handed);
        EXPECT_EQ(desk.status(), c.status);
        EXPECT_EQ(pathOf(desk.now()), c.before);
        EXPECT_FALSE(desk.session->speech().hearTestDiskRoutes.has_value());
        EXPECT_FALSE(desk.session->speech().cascading);
        if (!switches)
            EXPECT_EQ(changes.count(), 0) << "nothing is switched or stored";
    }
}

// A reading that has not come back yet (its route is still being chosen) keeps the test's
// path live; the read-aloud entry's report at its end is what puts the old one back.
TEST(VoiceRouteHear, WhileATestReadsPicksWaitAndTheDiskKeepsTheOldPath)
{
    RouteDesk desk;
    desk.reading->setAfterSpeak({});
    setPath(desk, {"cloud", "computer", true, true});

    desk.route->forceComputerHearTest();
    EXPECT_EQ(pathOf(desk.now()), (Path{"computer", "computer"}));
    EXPECT_TRUE(desk.session->speech().cascading);
    EXPECT_EQ(desk.session->speech().hearTestDiskRoutes,
              (SessionPlain::HearTestRoutes{"cloud", "computer", true, true, false}));

    // A pick is ignored without a word, and a save writes the path of before the test.
    const QString status = desk.status();
    desk.route->cascadeVoice("tts", "phone");
    EXPECT_EQ(desk.now().ttsRoute, "computer");
    EXPECT_EQ(desk.status(), status);
    runTask(desk.session->saveSettings());
    const QJsonObject saved = desk.savedWhen([](const QJsonObject &s) { return s.contains("ttsRoute"); });
    EXPECT_EQ(pathOf(saved), (Path{"cloud", "computer", true, true}));

    // A second test keeps what the first stored.
    desk.route->probeVoicePipeline(); // plays nothing: the computer's routes pass
    desk.route->forcePhoneHearTest(VoiceRoute::phoneSpeakerText);
    EXPECT_EQ(pathOf(desk.now()), (Path{"phone", "phone"}));
    EXPECT_EQ(desk.session->speech().hearTestDiskRoutes,
              (SessionPlain::HearTestRoutes{"cloud", "computer", true, true, false}));

    desk.route->restoreHearTestRoutesIfNeeded();
    EXPECT_EQ(pathOf(desk.now()), (Path{"cloud", "computer", true, true}));
    EXPECT_FALSE(desk.session->speech().hearTestDiskRoutes.has_value());
    EXPECT_FALSE(desk.session->speech().cascading);
    // Once more nothing to put back.
    desk.route->restoreHearTestRoutesIfNeeded();
    EXPECT_EQ(pathOf(desk.now()), (Path{"cloud", "computer", true, true}));

    desk.route->cascadeVoice("tts", "phone");
    EXPECT_EQ(desk.now().ttsRoute, "phone") << "picks work again";
}

TEST(VoiceRouteHear, ARefusedReadingPutsTheRoutesBack)
{
    // The desk's voice refuses: the reading ends in a failure line, and the routes go back.
    RouteDesk desk;
    setPath(desk, {"cloud", "phone", true, false});
    desk.voice->answers = {SpeechStart::Failed};

    desk.route->forceComputerHearTest();

    EXPECT_EQ(desk.status(), ReadAloud::failedLine);
    EXPECT_EQ(pathOf(desk.now()), (Path{"cloud", "phone", true, false}));
    EXPECT_FALSE(desk.session->speech().hearTestDiskRoutes.has_value());
}
