/*
 * Pins the numbers behind the three sensitivity presets, how a stored name is turned into a
 * preset, and the constants and speed formula of the mis-touch gate. The gate's constants must
 * equal the standard tuning, so changing one side alone fails here.
 */
#include "Gestures/GesturePresets.h"
#include "Gestures/GestureTuning.h"
#include "Gestures/MisTouchGate.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(GesturePreset, NamesTitlesAndResolve)
{
    EXPECT_EQ(GesturePresets::allCases(),
              (QList<GesturePreset>{GesturePreset::Stable, GesturePreset::Standard, GesturePreset::Sensitive}));
    EXPECT_EQ(GesturePresets::title(GesturePreset::Stable), QStringLiteral("稳妥（推荐，不易误触）"));
    EXPECT_EQ(GesturePresets::title(GesturePreset::Standard), QStringLiteral("标准"));
    EXPECT_EQ(GesturePresets::title(GesturePreset::Sensitive), QStringLiteral("灵敏（容易误触）"));

    // resolved is what resolve gives, with stable for a name it does not know; exact is the strict
    // reading, which stays empty for such a name.
    struct Case { const char *name; std::optional<QString> raw; GesturePreset resolved; std::optional<GesturePreset> exact; };
    const Case cases[] = {
        {"absent", std::nullopt, GesturePreset::Stable, std::nullopt},
        {"empty", QString(), GesturePreset::Stable, std::nullopt},
        {"capital Stable", QStringLiteral("Stable"), GesturePreset::Stable, std::nullopt},
        {"stable", QStringLiteral("stable"), GesturePreset::Stable, GesturePreset::Stable},
        {"standard", QStringLiteral("standard"), GesturePreset::Standard, GesturePreset::Standard},
        {"capital Standard", QStringLiteral("Standard"), GesturePreset::Stable, std::nullopt},
        {"sensitive", QStringLiteral("sensitive"), GesturePreset::Sensitive, GesturePreset::Sensitive},
        {"padded", QStringLiteral(" sensitive"), GesturePreset::Stable, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GesturePresets::resolve(c.raw), c.resolved);
        // fromString takes a plain string, so an absent name is handed over as an empty one.
        EXPECT_EQ(GesturePresets::fromString(c.raw.value_or(QString())), c.exact);
    }
    for (const GesturePreset preset : GesturePresets::allCases())
        EXPECT_EQ(GesturePresets::fromString(GesturePresets::toString(preset)), preset);
}

TEST(GestureTuning, Presets)
{
    EXPECT_EQ(GestureTuning::preset(GesturePreset::Sensitive), (GestureTuning{0.46, 0.12, 0.08, 0.03, 0.30, false}));
    EXPECT_EQ(GestureTuning::preset(GesturePreset::Standard), (GestureTuning{0.42, 0.18, 0.10, 0.03, 0.45, false}));
    // Stable is the careful end: the fingers must be closer to count as a pinch (0.36 against
    // 0.42), and the hold and the cooldown are longer than in the standard preset.
    EXPECT_EQ(GestureTuning::preset(GesturePreset::Stable), (GestureTuning{0.36, 0.22, 0.04, 0.06, 0.85, true}));

    // stable and standard differ in every field.
    const GestureTuning a = GestureTuning::stable;
    const GestureTuning b = GestureTuning::standard;
    EXPECT_NE(a.pinchEnter, b.pinchEnter);
    EXPECT_NE(a.holdSeconds, b.holdSeconds);
    EXPECT_NE(a.armedMinBeforeCommit, b.armedMinBeforeCommit);
    EXPECT_NE(a.commitMinSide, b.commitMinSide);
    EXPECT_NE(a.cooldown, b.cooldown);
    EXPECT_NE(a.requireArm, b.requireArm);

    // Works on a copy, so the shared preset stays as it was.
    GestureTuning changed = GestureTuning::sensitive;
    changed.requireArm = true;
    EXPECT_NE(changed, GestureTuning::sensitive);
}

TEST(MisTouchGate, ConstantsTheEngineAndRecordsShare)
{
    EXPECT_EQ(MisTouchGate::armedMinBeforeCommit, GestureTuning::standard.armedMinBeforeCommit);
    EXPECT_EQ(MisTouchGate::pinchEnter, GestureTuning::standard.pinchEnter);
    EXPECT_EQ(MisTouchGate::cooldown, GestureTuning::standard.cooldown);
    EXPECT_EQ(MisTouchGate::fistHold, GestureTuning::standard.holdSeconds);
}

TEST(MisTouchGate, TipSpeed)
{
    struct Case { const char *name; double distance, dt, expected; };
    // The speed is distance / dt * 1920. Both time limits are themselves excluded: 0.001 and 0.5
    // give 0, while 0.4999 still gives about 384. A negative distance gives 0 as well.
    const Case cases[] = {
        {"tenth of the width in a tenth of a second", 0.1, 0.1, 1920},
        {"dt at the lower limit", 0.1, 0.001, 0},
        {"dt at the upper limit", 0.1, 0.5, 0},
        {"just inside the upper limit", 0.1, 0.4999, 0.1 / 0.4999 * 1920},
        {"negative distance", -0.1, 0.1, 0},
        {"standing still", 0, 0.1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(MisTouchGate::tipSpeed(c.distance, c.dt), c.expected);
    }
}
