/*
 * Checks how the desk follows the mode a phone reports. The PhoneModeFollow functions are tested
 * one by one as stateless steps: read the mode text from a JSON report, decide whether it means
 * the board, pick the desk's next mode or window action, and filter a batch of events.
 * FollowReplay is then run over a series of messages, where each apply() builds on the mode left
 * by the one before, so its steps cannot be reordered. Unknown modes are a case of their own
 * throughout, distinct from both board and camera.
 */
#include "CommandPrinters.h"
#include "TouchPad/FollowReplay.h"
#include "TouchPad/PadCommand.h"
#include "TouchPad/PhoneModeFollow.h"

#include <gtest/gtest.h>

namespace {

// A null pointer gives an empty optional, while "" would give an optional that holds an empty
// string.
std::optional<QString> opt(const char *text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

} // namespace

TEST(PhoneModeFollow, ModeOfAReport)
{
    struct Case { const char *name; const char *report; const char *expected; };
    // Keys are tried in the order ui_mode, phone_mode, mode, and the first one holding non-blank
    // text wins. Blank text or a value of another type does not stop the search. The word itself
    // is not judged here, so "dance" comes back as it is, and an empty string means no mode was
    // found.
    const Case cases[] = {
        {"blank ui_mode passed over", R"({"ui_mode":"  ","mode":"Master"})", "Master"},
        {"trimmed, case kept", R"({"phone_mode":"\n CONTROLLER \t"})", "CONTROLLER"},
        {"precedence", R"({"mode":"home","phone_mode":"sensor","ui_mode":"camera"})", "camera"},
        {"phone_mode before mode", R"({"mode":"home","phone_mode":"sensor"})", "sensor"},
        {"not a text passed over", R"({"ui_mode":true,"phone_mode":["master"],"mode":"camera"})", "camera"},
        {"unknown words are returned", R"({"mode":"dance"})", "dance"},
        {"none", R"({"events":[]})", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneModeFollow::mode(jsonObject(c.report)), QString::fromUtf8(c.expected));
    }
}

TEST(PhoneModeFollow, ShowsBoard)
{
    struct Case { const char *mode; std::optional<bool> expected; };
    // Three answers are possible: board, not board, or no value for a word that is not known.
    // Blanks and case are ignored, but the whole text must match, so "master mode" is unknown
    // although it contains a known word.
    const Case cases[] = {
        {"master", true}, {"extended", true}, {"CONTROLLER ", true}, {"\tMaster\n", true},
        {"camera", false}, {"sensor", false}, {" Home", false},
        {"", std::nullopt}, {"   ", std::nullopt}, {"board", std::nullopt}, {"master mode", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(PhoneModeFollow::showsBoard(QString::fromUtf8(c.mode)), c.expected);
    }
}

TEST(PhoneModeFollow, KeepsOnlyDisplayOpsWhileOnTheBoard)
{
    const QString s = QStringLiteral("phone-camera");
    EXPECT_TRUE(PhoneModeFollow::keepsCommand(PadCommand::named(QStringLiteral("toggle_screen"), s)));
    // Display ops also have a Chinese spelling, which has to pass the filter as well.
    EXPECT_TRUE(PhoneModeFollow::keepsCommand(PadCommand::named(QStringLiteral("切大屏"), s)));
    EXPECT_FALSE(PhoneModeFollow::keepsCommand(PadCommand::named(QStringLiteral("view_zoom"), s, 1.25)));
    // Op names are compared with case, unlike mode words.
    EXPECT_FALSE(PhoneModeFollow::keepsCommand(PadCommand::named(QStringLiteral("Toggle_screen"), s)));
    EXPECT_FALSE(PhoneModeFollow::keepsCommand(PadCommand::tap(s)));
    EXPECT_EQ(PhoneModeFollow::displayOps().size(), 5);
    EXPECT_EQ(PhoneModeFollow::modeKeyOrder(),
              (QStringList{QStringLiteral("ui_mode"), QStringLiteral("phone_mode"), QStringLiteral("mode")}));
}

TEST(PhoneModeFollow, OwnerFollow)
{
    // desk tells whether the desk shows the board now, with no value while undecided. expected is
    // the mode the desk should switch to, with no value when it should stay as it is.
    struct Case { const char *name; const char *reported; std::optional<bool> desk; std::optional<QString> expected; };
    // A switch is asked for when the reported mode and the desk disagree, and an undecided desk
    // counts as disagreeing. Home is weaker than camera or sensor: it moves the desk off the board
    // but leaves an undecided desk alone. The answer is reduced to "master" or "camera", so
    // "extended" from the camera gives "master".
    const Case cases[] = {
        {"home while the desk shows the board", "home", true, opt("camera")},
        {"home while the desk shows the camera", "home", false, std::nullopt},
        {"home with the desk undecided", " HOME ", std::nullopt, std::nullopt},
        {"extended from the camera", "extended", false, opt("master")},
        {"extended already on the board", "extended", true, std::nullopt},
        {"master with the desk undecided", "Master", std::nullopt, opt("master")},
        {"sensor with the desk undecided", "sensor", std::nullopt, opt("camera")},
        {"camera while on the board", "camera", true, opt("camera")},
        {"camera already", "camera", false, std::nullopt},
        {"unknown word", "dance", true, std::nullopt},
        {"empty", "", false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneModeFollow::ownerFollow(QString::fromUtf8(c.reported), c.desk), c.expected);
    }
}

TEST(PhoneModeFollow, Transitions)
{
    struct Case { const char *previous; const char *current; const char *expected; };
    // Entering a board mode gives "extended" from anything that is not a board mode, even an empty
    // or unknown word. "restore" needs a known board mode before and a known other mode after, so
    // master followed by an empty mode does nothing. Moves within one side, such as master to
    // extended, give no action.
    const Case cases[] = {
        {"camera", "master", "extended"},
        {"master", "home", "restore"},
        {"", "master", "extended"},
        {"", "camera", ""},
        {"master", "", ""},
        {"dance", "camera", ""},
        {"dance", "controller", "extended"},
        {"master", "extended", ""},
        {"sensor", "camera", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.previous) + " -> " + c.current);
        EXPECT_EQ(PhoneModeFollow::action(QString::fromUtf8(c.previous), QString::fromUtf8(c.current)),
                  QString::fromUtf8(c.expected));
    }
}

TEST(PhoneModeFollow, DrainEvents)
{
    using DE = PhoneModeFollow::DrainEvents;
    struct Case { const char *name; const char *batch; DE expected; };
    // The mode inside the batch selects the filter: a board mode keeps display ops, camera or no
    // mode at all keeps any usable op, and an unknown mode drops the whole batch. The op list is
    // trimmed, but the event objects keep their op text untouched. A source that is blank or not
    // text becomes "phone-camera", while " x " stays with its blanks.
    const Case cases[] = {
        {"board keeps display ops, trimmed, source filled in",
         R"({"mode":"extended","events":[{"op":"tap"},{"op":" toggle_screen "},{"op":"switch_extended","source":"pad"}]})",
         {{QStringLiteral("toggle_screen"), QStringLiteral("switch_extended")},
          {jsonObject(R"({"op":" toggle_screen ","source":"phone-camera"})"),
           jsonObject(R"({"op":"switch_extended","source":"pad"})")}}},
        {"camera keeps any op, known or not",
         R"({"ui_mode":"camera","events":[{"op":"fly","source":" "},{"op":"tap","source":" x "}]})",
         {{QStringLiteral("fly"), QStringLiteral("tap")},
          {jsonObject(R"({"op":"fly","source":"phone-camera"})"), jsonObject(R"({"op":"tap","source":" x "})")}}},
        {"elements without a usable op skipped",
         R"({"events":[{"op":""},{"op":"  "},{"op":3},{},7,{"op":"draw","source":5}]})",
         {{QStringLiteral("draw")}, {jsonObject(R"({"op":"draw","source":"phone-camera"})")}}},
        {"unknown mode gives nothing", R"({"mode":"dance","events":[{"op":"tap"}]})", {}},
        {"events not an array", R"({"events":"tap"})", {}},
        {"empty", "{}", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneModeFollow::drainEvents(jsonObject(c.batch)), c.expected);
    }
}

TEST(FollowReplay, FollowsReportsAndBatches)
{
    FollowReplay replay;
    EXPECT_EQ(replay, FollowReplay{});

    // A message without "e" is handled as a report.
    replay.apply(jsonObject(R"({"current":"master"})"));
    EXPECT_EQ(replay.phoneMode, QStringLiteral("master"));
    EXPECT_EQ(replay.reportedMode, QStringLiteral("master"));
    EXPECT_EQ(replay.action, QStringLiteral("extended"));
    EXPECT_EQ(replay.showsBoard, true);

    // A batch without a mode keeps the last known mode.
    replay.apply(jsonObject(R"({"e":"drain","payload":{"events":[{"op":"tap"}]}})"));
    EXPECT_EQ(replay.phoneMode, QStringLiteral("master"));
    // The board answer describes this message alone and is not carried over like phoneMode. For
    // the same reason the tap survives: the filter looks at the batch's own mode, not at the
    // remembered "master".
    EXPECT_EQ(replay.showsBoard, std::nullopt);
    EXPECT_EQ(replay.reportedMode, QStringLiteral("master"));
    EXPECT_EQ(replay.action, QString());
    EXPECT_EQ(replay.keptOps, QStringList{QStringLiteral("tap")});
    EXPECT_EQ(replay.events, QList<QJsonObject>{jsonObject(R"({"op":"tap","source":"phone-camera"})")});

    // A batch on the board keeps display ops only and reports its own mode text.
    replay.apply(jsonObject(
        R"({"e":"drain","payload":{"ui_mode":" Extended ","events":[{"op":"tap"},{"op":"open_extended"}]}})"));
    // Trimmed, but the capital letter is kept.
    EXPECT_EQ(replay.phoneMode, QStringLiteral("Extended"));
    EXPECT_EQ(replay.reportedMode, QStringLiteral("Extended"));
    EXPECT_EQ(replay.keptOps, QStringList{QStringLiteral("open_extended")});

    // A report clears the kept batch.
    replay.apply(jsonObject(R"({"e":"report","current":"home"})"));
    // Compared with the remembered "Extended", home means leaving the board.
    EXPECT_EQ(replay.action, QStringLiteral("restore"));
    EXPECT_EQ(replay.phoneMode, QStringLiteral("home"));
    EXPECT_EQ(replay.showsBoard, false);
    EXPECT_TRUE(replay.keptOps.isEmpty());
    EXPECT_TRUE(replay.events.isEmpty());

    // An unknown report falls back to its "previous" when that is a known mode.
    replay.apply(jsonObject(R"({"previous":"controller","current":"dance"})"));
    EXPECT_EQ(replay.phoneMode, QStringLiteral("controller"));
    EXPECT_EQ(replay.reportedMode, QStringLiteral("controller"));
    // Falling back to "controller" restores the mode text but neither decides the board nor
    // triggers an action, although controller is a board mode.
    EXPECT_EQ(replay.showsBoard, std::nullopt);
    EXPECT_EQ(replay.action, QString());

    // ... and leaves the mode alone when neither is known.
    replay.apply(jsonObject(R"({"previous":"x","current":"y"})"));
    EXPECT_EQ(replay.phoneMode, QStringLiteral("controller"));

    // A drain whose mode is unknown keeps nothing but still reports that mode.
    replay.apply(jsonObject(R"({"e":"drain","payload":{"mode":"dance","events":[{"op":"tap"}]}})"));
    EXPECT_TRUE(replay.keptOps.isEmpty());
    EXPECT_EQ(replay.reportedMode, QStringLiteral("dance"));
    // The reported and the remembered mode part here: an unknown word is shown but never replaces
    // the last known mode.
    EXPECT_EQ(replay.phoneMode, QStringLiteral("controller"));

    // A payload that is not an object is an empty batch.
    replay.apply(jsonObject(R"({"e":"drain","payload":[1]})"));
    EXPECT_TRUE(replay.keptOps.isEmpty());

    // One entry is added per apply(), empty when nothing was to be done, so the eight messages
    // above give eight entries.
    EXPECT_EQ(replay.actions, (QStringList{QStringLiteral("extended"), QString(), QString(), QStringLiteral("restore"),
                                           QString(), QString(), QString(), QString()}));
}
