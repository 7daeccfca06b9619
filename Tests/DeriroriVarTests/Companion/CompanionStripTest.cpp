/*
 * The strip is checked first as pure functions of time and text width, then as a real QML view
 * whose pixels and item positions must agree with those functions. Time is never waited for: a
 * test sets the fixture's clock, ticks the strip's state and renders a frame. What the strip shows
 * comes from two inputs on the study service, recording and the line, and it is hidden when both
 * are off.
 */
#include "CompanionKit.h"

#include "Board/CompanionStripState.h"
#include "Study/StudyProcessService.h"

TEST(CompanionStripRules, TheDotBlinksEveryHalfSecondAndTheTickerWrapsAfterItsWidthAndGap)
{
    struct Case {
        const char *name;
        double t;
        bool on;
    };
    // The lit half includes its start but not its end, so 10.5 is already dark. The large time
    // checks that the fraction of a second still counts far from the reference date.
    const Case blinks[] = {
        {"start of a second", 10.0, true}, {"first half", 10.25, true}, {"second half", 10.75, false},
        {"exactly half", 10.5, false},     {"reference date", 0.0, true}, {"late in 2026", 820'000'000.4, true},
    };
    for (const auto &c : blinks) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CompanionStrip::blinkOn(c.t), c.on);
        EXPECT_EQ(CompanionStrip::dotColour(true, c.t),
                  c.on ? CompanionStrip::stateColour(true) : QColor::fromRgbF(0.5f, 0.11f, 0.11f));
        EXPECT_EQ(CompanionStrip::dotColour(false, c.t), CompanionStrip::stateColour(false)) << "amber never blinks";
    }

    // The ticker moves 42 points a second, and one second stays below the wrap at 100 + 56.
    EXPECT_DOUBLE_EQ(CompanionStrip::offset(1, 100), 42);
    // 420 points hold two full rounds of 156, which leaves 108.
    EXPECT_DOUBLE_EQ(CompanionStrip::offset(10, 100), 420 - 2 * 156) << "starts over every width + 56 points";
    // 430.5 less seven gaps of 56 leaves 38.5; without the gap the remainder would be taken by
    // zero and give no number.
    EXPECT_NEAR(CompanionStrip::offset(10.25, 0), std::fmod(430.5, 56), 1e-9) << "an empty text still has its gap";
    EXPECT_EQ(CompanionStrip::stateColour(true), QColor::fromRgbF(0.94f, 0.27f, 0.27f));
    EXPECT_EQ(CompanionStrip::stateColour(false), QColor::fromRgbF(0.98f, 0.75f, 0.14f));
    EXPECT_DOUBLE_EQ(CompanionStrip::referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10, 250), Qt::UTC)), 10.25);
}

class CompanionStripView : public OneView {
protected:
    // The base opens the session first, since both the service and the view's initial property
    // come from it; the state can be found only once the view is loaded.
    void SetUp() override
    {
        OneView::SetUp();
        study = session->controller<StudyProcessService>();
        ASSERT_NE(study, nullptr);
        show(QStringLiteral("Board/CompanionStripView.qml"), {640, 80});
        state = view->rootObject()->findChild<CompanionStripState *>();
        ASSERT_NE(state, nullptr);
    }
    // Moves the clock and lets the strip read it, as its next display frame does.
    void at(double t)
    {
        // The clock must move before tick(), which reads it; the grab then renders the new state
        // so that positions and pixels are current.
        seconds = t;
        state->tick();
        (void)view->grabWindow();
    }
    [[nodiscard]] QColor dotPixel(const QImage &image) const { return image.pixelColor(centreOf(item("CompanionDot"))); }

    // Both are borrowed: the session provides the service, and the state sits under the view's
    // root item.
    StudyProcessService *study = nullptr;
    CompanionStripState *state = nullptr;
};

TEST_F(CompanionStripView, RecordingWithoutALineIsOnlyTheDotBlinkingOnTheClock)
{
    EXPECT_FALSE(view->rootObject()->isVisible()) << "neither recording nor a line: nothing";
    study->setCompanionRecording(true);
    ASSERT_TRUE(view->rootObject()->isVisible());
    EXPECT_FALSE(item("CompanionTicker")->isVisible());
    QQuickItem *capsule = item("CompanionCapsule");
    EXPECT_DOUBLE_EQ(capsule->height(), 34);
    EXPECT_DOUBLE_EQ(capsule->width(), 11 + 12 + 11) << "the dot and its padding";

    at(10.25);
    QImage on = shot(QStringLiteral("companion-recording-on"));
    EXPECT_TRUE(near(dotPixel(on), QColor::fromRgbF(0.94f, 0.27f, 0.27f))) << dotPixel(on).name().toStdString();
    at(10.75);
    QImage off = shot(QStringLiteral("companion-recording-off"));
    EXPECT_TRUE(near(dotPixel(off), QColor::fromRgbF(0.5f, 0.11f, 0.11f))) << dotPixel(off).name().toStdString();
    // The outline keeps the state colour in the dark phase: its reddest pixel at the top.
    const QPoint top = capsule->mapToScene(QPointF(capsule->width() / 2, 0)).toPoint();
    QColor outline;
    // The thin outline may be blended with its surroundings, so three rows are searched. The
    // starting colour has no red, so any reddish pixel replaces it.
    for (int dy = 0; dy < 3; ++dy) {
        const QColor c = off.pixelColor(top + QPoint(0, dy));
        if (c.red() > outline.red())
            outline = c;
    }
    // The wide slack allows for that blending, yet still excludes the dark dot colour, whose red
    // is about 112 below.
    EXPECT_TRUE(near(outline, QColor::fromRgbF(0.94f, 0.27f, 0.27f), 24)) << outline.name().toStdString();

    study->setCompanionRecording(false);
    EXPECT_FALSE(view->rootObject()->isVisible()) << "stopped and no line: the strip goes";
}

TEST_F(CompanionStripView, ALineWithoutRecordingScrollsBesideASteadyAmberDot)
{
    const QString line = QStringLiteral("你已经专注 12 分钟了，继续加油！");
    study->setCompanionLine(line);
    ASSERT_TRUE(view->rootObject()->isVisible());
    // At this time a recording dot would be dark, so amber here shows that the blink does not
    // apply.
    at(10.75);
    QQuickItem *ticker = item("CompanionTicker");
    ASSERT_TRUE(ticker->isVisible());
    EXPECT_DOUBLE_EQ(ticker->width(), 460);
    EXPECT_DOUBLE_EQ(ticker->height(), 22);
    EXPECT_TRUE(ticker->clip());
    // Dot, gap, ticker and the padding at both ends add up to 502, which fits the 640 wide window.
    EXPECT_DOUBLE_EQ(item("CompanionCapsule")->width(), 11 + 12 + 8 + 460 + 11);

    const double width = CompanionStrip::textWidth(line);
    ASSERT_GT(width, 100);
    EXPECT_LT(width, 460) << "a short text scrolls all the same";
    QImage image = shot(QStringLiteral("companion-line"));
    EXPECT_TRUE(near(dotPixel(image), QColor::fromRgbF(0.98f, 0.75f, 0.14f))) << "amber in every phase";
    QQuickItem *first = item("CompanionLine0");
    QQuickItem *second = item("CompanionLine1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->property("text").toString(), line);
    EXPECT_EQ(first->property("textFormat").toInt(), int(Qt::PlainText));
    // 10.75 seconds give 451.5 points; with a text 300 wide the round is 356, so the copy would
    // stand at -95.5.
    const double g = std::fmod(10.75 * 42, width + 56);
    EXPECT_NEAR(first->mapToItem(ticker, QPointF(0, 0)).x(), -g, 0.01) << "moved left by (42 t) mod (w + 56)";
    // The second copy trails by exactly one round, so when the offset starts over it is where the
    // first one reappears and no jump is seen.
    EXPECT_NEAR(second->x() - first->x(), first->width() + 56, 0.01) << "copies follow 56 points apart";

    at(11.75);
    EXPECT_NEAR(first->mapToItem(ticker, QPointF(0, 0)).x(), -std::fmod(11.75 * 42, width + 56), 0.01)
        << "one second later: 42 points further";

    // Recording was never on, so clearing the line removes the last reason to show the strip.
    study->setCompanionLine(QString());
    EXPECT_FALSE(view->rootObject()->isVisible());
}
