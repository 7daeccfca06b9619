#include "CommandPrinters.h"
#include "TouchPad/PhonePadReplay.h"
#include "TouchPad/PhoneTouchStroke.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <limits>

namespace {

struct Sent {
    double at = 0;
    PadCommand command;
};

// Plays samples the way the phone does: each down that starts a stroke arms the hold timer,
// the tap collector's deadline arms the sequence timer, and timers that fall due before a
// sample fire first. Without timers, samples go in back to back and only the final flush runs.
QList<Sent> rehearse(PhoneTouchStroke &stroke, const QList<PhoneTouchSample> &samples, bool timers)
{
    QList<Sent> sent;
    std::optional<double> holdAt;
    auto fireDue = [&](double until) {
        for (;;) {
            const std::optional<double> seqAt = stroke.sequenceDeadline();
            const bool holdDue = holdAt && *holdAt <= until;
            const bool seqDue = seqAt && *seqAt <= until;
            if (holdDue && (!seqDue || *holdAt <= *seqAt)) {
                if (const auto c = stroke.holdDeadlineReached(*holdAt))
                    sent.append({*holdAt, *c});
                holdAt.reset();
            } else if (seqDue) {
                if (const auto c = stroke.flush(*seqAt))
                    sent.append({*seqAt, *c});
            } else {
                return;
            }
        }
    };
    for (const PhoneTouchSample &sample : samples) {
        if (timers)
            fireDue(sample.time);
        if (sample.phase == PhoneTouchSample::Phase::Down && !stroke.tracking)
            holdAt = sample.time + stroke.preset.holdSeconds;
        for (const PadCommand &c : stroke.step(sample))
            sent.append({sample.time, c});
    }
    if (!timers)
        holdAt.reset();
    fireDue(std::numeric_limits<double>::max());
    return sent;
}

QJsonObject readFixture()
{
    QFile file(QStringLiteral(VOZE_TEST_DATA_DIR "/PadReplays.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

const QStringList replayNames = {
    QStringLiteral("swipe-left"), QStringLiteral("swipe-right"), QStringLiteral("scroll"),
    QStringLiteral("cursor"),     QStringLiteral("short-left"),  QStringLiteral("mid-left"),
    QStringLiteral("tap"),        QStringLiteral("tap-2"),       QStringLiteral("double-tap"),
    QStringLiteral("seq-221"),    QStringLiteral("seq-222"),     QStringLiteral("hold"),
    QStringLiteral("hold-speak"), QStringLiteral("hold-cancel"),
};

} // namespace

TEST(PhonePadReplay, EveryReplayUnderEveryPreset)
{
    const QJsonObject fixture = readFixture();
    const double now = 1000.0; // an offset clock, as on the phone
    for (const PadPreset &preset : {PadPreset::stable(), PadPreset::fast(), PadPreset::conservative()}) {
        const QString presetName = PadPreset::toString(preset.kind);
        const QJsonObject expectedAll = fixture.value(presetName).toObject();
        ASSERT_EQ(expectedAll.size(), replayNames.size()) << presetName.toStdString();
        for (const QString &name : replayNames) {
            SCOPED_TRACE((presetName + QStringLiteral(" / ") + name).toStdString());
            const QJsonArray expected = expectedAll.value(name).toArray();
            PhoneTouchStroke stroke(preset);
            const QList<Sent> sent = rehearse(stroke, PhonePadReplay::samples(name, now), true);
            ASSERT_EQ(sent.size(), expected.size());
            for (qsizetype i = 0; i < sent.size(); ++i) {
                QJsonObject wire = expected.at(i).toObject();
                EXPECT_NEAR(sent.at(i).at - now, wire.take(QStringLiteral("at")).toDouble(), 1e-9) << i;
                EXPECT_EQ(sent.at(i).command.controlObject(), wire) << i;
                // What the desk reads back is what the phone sent.
                EXPECT_EQ(PadCommand::parseObject(wire), sent.at(i).command) << i;
            }
            // Only the holds depend on the hold timer; the rest come out the same fed at once.
            if (!PhonePadReplay::paced(name)) {
                PhoneTouchStroke atOnce(preset);
                const QList<Sent> direct = rehearse(atOnce, PhonePadReplay::samples(name, now), false);
                ASSERT_EQ(direct.size(), sent.size());
                for (qsizetype i = 0; i < direct.size(); ++i)
                    EXPECT_EQ(direct.at(i).command, sent.at(i).command);
            }
            EXPECT_FALSE(stroke.tracking);
            EXPECT_EQ(stroke.sequenceDeadline(), std::nullopt);
        }
    }
}

TEST(PhonePadReplay, HoldsNeedTheTimerToStartUnderConservative)
{
    // The move at 0.32 s comes before the 0.48 s hold time: without the timer the press is
    // only a long, still touch and sends nothing.
    PhoneTouchStroke stroke(PadPreset::conservative());
    EXPECT_TRUE(rehearse(stroke, PhonePadReplay::samples(QStringLiteral("hold"), 0), false).isEmpty());
}

TEST(PhonePadReplay, NamesPacingAndDirectCommands)
{
    for (const QString &name : replayNames) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(PhonePadReplay::paced(name), name.startsWith(QStringLiteral("hold")));
        EXPECT_EQ(PhonePadReplay::direct(name), std::nullopt);
        const QList<PhoneTouchSample> samples = PhonePadReplay::samples(name, 5);
        ASSERT_FALSE(samples.isEmpty());
        EXPECT_EQ(samples.first().phase, PhoneTouchSample::Phase::Down);
        EXPECT_EQ(samples.first().time, 5.0);
        EXPECT_EQ(samples.last().phase, PhoneTouchSample::Phase::Up);
    }
    EXPECT_EQ(PhonePadReplay::samples(QStringLiteral("tap-2"), 0),
              (QList<PhoneTouchSample>{{PhoneTouchSample::Phase::Down, 120, 160, 0, 2},
                                       {PhoneTouchSample::Phase::Up, 121, 161, 0.08, 2}}));
    EXPECT_TRUE(PhonePadReplay::samples(QStringLiteral("view-zoom"), 0).isEmpty());
    EXPECT_TRUE(PhonePadReplay::samples(QStringLiteral("Tap"), 0).isEmpty());
    EXPECT_FALSE(PhonePadReplay::paced(QStringLiteral("tap")));

    const QString pad = QStringLiteral("phone-camera-pad");
    EXPECT_EQ(PhonePadReplay::direct(QStringLiteral("view-zoom")), PadCommand::named(QStringLiteral("view_zoom"), pad, 1.25));
    EXPECT_EQ(PhonePadReplay::direct(QStringLiteral("view-pan")),
              PadCommand::named(QStringLiteral("view_pan"), pad, 0, 40, -24));
    EXPECT_EQ(PhonePadReplay::direct(QStringLiteral("view_pan")), std::nullopt);
    // The pan's wire object has no factor and reads back whole.
    const QJsonObject pan = PhonePadReplay::direct(QStringLiteral("view-pan"))->controlObject();
    EXPECT_FALSE(pan.contains(QStringLiteral("factor")));
    EXPECT_EQ(PadCommand::parseObject(pan), PhonePadReplay::direct(QStringLiteral("view-pan")));
}
