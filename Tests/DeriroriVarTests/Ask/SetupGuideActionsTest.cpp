/*
 * Drives the setup guide on a session that is not booted and checks what it leaves behind: the
 * sheet flags and step index, the marker file and the trace lines. Dismissing the guide and
 * advancing past its last step both write the done marker, which keeps a later session from
 * showing it. Opening a settings page is different: the guide is put on hold and comes back at the
 * same step.
 */
#include "SessionAskKit.h"

#include "Guides/SetupGuide.h"
#include "Guides/SetupGuideActions.h"
#include "Support/Printers.h"
#include "Support/TraceLines.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray marker(const SetupGuideActions &guide)
{
    // A marker that cannot be opened reads as empty bytes, so a missing file and an empty one look
    // the same here.
    QFile f(guide.markerPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

TEST(SetupGuideActions, ShownUntilDoneOnce)
{
    {
        SessionWith<SetupGuideActions> s;
        s.feature.presentSetupGuideIfNeeded();
        EXPECT_TRUE(s.store->sheets()->showSetupGuide());
        EXPECT_EQ(s.store->sheets()->setupGuideIndex(), 0);
        s.feature.dismissSetupGuide(QStringLiteral("later"));
        EXPECT_FALSE(s.store->sheets()->showSetupGuide());
        EXPECT_EQ(marker(s.feature), SetupGuide::donePayload());
        EXPECT_EQ(traceLines(s.kit.env), (QStringList{"status setup guide show", "status setup guide later"}));
    }
    SessionWith<SetupGuideActions> s;
    // This second session has a home of its own, so the guide can stay away only because of the
    // marker written here, not because of anything the first session remembers.
    s.kit.writeRecord(SetupGuide::fileName, SetupGuide::donePayload());
    s.feature.presentSetupGuideIfNeeded();
    EXPECT_FALSE(s.store->sheets()->showSetupGuide());
}

TEST(SetupGuideActions, AStepsSettingsPageHoldsTheGuideUntilTheWindowCloses)
{
    SessionWith<SetupGuideActions> s;
    SheetsState &sheets = *s.store->sheets();
    s.feature.presentSetupGuideIfNeeded();
    s.feature.setupGuideAct(); // install the phone app: the phone page
    EXPECT_FALSE(sheets.showSetupGuide());
    EXPECT_EQ(sheets.settingsTab(), SetupGuide::phoneSettingsTab);
    EXPECT_FALSE(sheets.showSettings()); // not before the guide sheet is gone
    ASSERT_TRUE(runUntil([&] { return sheets.showSettings(); }));
    EXPECT_TRUE(traceLines(s.kit.env).contains(QStringLiteral("status setup guide action tab=5")));

    // While the window shows again the guide waits.
    s.feature.resumeSetupGuideIfHeld();
    // One turn of the event loop gives a queued show the chance to run; without it the next check
    // could pass too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheets.showSetupGuide());

    // No board watches this session, so the test closes the window and asks for the guide itself.
    sheets.setShowSettings(false);
    s.feature.resumeSetupGuideIfHeld();
    ASSERT_TRUE(runUntil([&] { return sheets.showSetupGuide(); }));
    EXPECT_EQ(sheets.setupGuideIndex(), 0);
    EXPECT_FALSE(s.store->start().setupGuideHold);
}

TEST(SetupGuideActions, TheTrustStepAdvancesAndTheLastFinishes)
{
    SessionWith<SetupGuideActions> s;
    SheetsState &sheets = *s.store->sheets();
    s.feature.presentSetupGuideIfNeeded();
    s.feature.setupGuideAdvance();
    EXPECT_EQ(sheets.setupGuideIndex(), 1);
    s.feature.setupGuideAct(); // "我已经允许了" moves on
    EXPECT_EQ(sheets.setupGuideIndex(), 2);
    EXPECT_TRUE(sheets.showSetupGuide());
    // The index has gone 0, 1, 2; advancing from 2 closes the guide instead of reaching 3.
    s.feature.setupGuideAdvance();
    EXPECT_FALSE(sheets.showSetupGuide());
    EXPECT_EQ(marker(s.feature), SetupGuide::donePayload());
    EXPECT_TRUE(traceLines(s.kit.env).contains(QStringLiteral("status setup guide done")));
}
