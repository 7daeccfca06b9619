/*
 * Drives the mouse layer over the picture with synthetic window events and checks which callbacks
 * each stroke makes, what is traced and which pointer shapes go with a box handle. A rig holds the
 * layer in its own window; its callbacks append text to a list, which is compared with the
 * expected order. The answer to the press decides between editing a box and drawing one. A
 * generation number, read through the stamp callback, lets a test cancel a stroke halfway.
 */
#include "PictureRig.h"

#include "Capture/MouseBoxCapture.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace PictureRig;

namespace {

QString pt(QPointF p)
{
    // Doubles given to arg drop trailing zeros, so 50.0 becomes "50" and the expected texts can be
    // written as whole numbers.
    return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}

// The layer alone in a window, its callbacks writing what they were asked.
struct CaptureOnly {
    CaptureOnly() : host(QSize(400, 300))
    {
        capture.setParentItem(host.root());
        capture.setSize(QSizeF(400, 300));
    }
    // The callbacks capture this rig by pointer and write to its list, so the rig must stay in
    // place for as long as they may be called.
    MouseBoxCallbacks recording(bool editHit)
    {
        MouseBoxCallbacks c;
        // The return value picks the stroke: true makes later moves go to the edit callbacks,
        // false to the drawing ones.
        c.onEditDown = [this, editHit](QPointF p) {
            calls << QStringLiteral("down ") + pt(p);
            return editHit;
        };
        c.onDrag = [this](QPointF p, QPointF start) { calls << QStringLiteral("drag ") + pt(p) + u' ' + pt(start); };
        c.onEnd = [this] { calls << QStringLiteral("end"); };
        c.onEditMove = [this](QPointF p) { calls << QStringLiteral("move ") + pt(p); };
        c.onEditEnd = [this](QPointF p) { calls << QStringLiteral("edit end ") + pt(p); };
        c.onGrip = [](QPointF) { return std::optional(BoxHandle::Body); };
        // Reads the number at the time of the call, so counting it up after the press is visible
        // to the stroke under way.
        c.stamp = [this] { return generation; };
        return c;
    }
    TestEnvironment env;
    ItemWindow host;
    MouseBoxCapture capture;
    QStringList calls;
    qint64 generation = 7;
};

} // namespace

TEST(MouseBoxCapture, EachMouseEventCallsWhatItsStrokeNeeds)
{
    // p: press, m: move with the button held, r: release, c: the session cancels (its pointer
    // generation moves on).
    struct Step {
        char kind;
        QPoint at = {};
    };
    struct Case {
        const char *name;
        bool editHit;
        QList<Step> steps;
        QStringList calls;
        bool withoutStamp = false;
    };
    // A release repeats the last step at its own point before it ends the stroke, so a click gives
    // two drags and an edit gives a move and then its end. After a cancel neither moves nor the
    // end arrive. In the row with a second press, the drag measures from 10,20 and not from the
    // cancelled 50,60, and the new generation is accepted.
    const Case cases[] = {
        {"a click on empty picture draws a zero-size draft twice, then ends",
         false,
         {{'p', {50, 60}}, {'r', {50, 60}}},
         {"down 50,60", "drag 50,60 50,60", "drag 50,60 50,60", "end"}},
        {"a drawing drag always measures from the press, the release too",
         false,
         {{'p', {50, 60}}, {'m', {90, 100}}, {'r', {90, 100}}},
         {"down 50,60", "drag 50,60 50,60", "drag 90,100 50,60", "drag 90,100 50,60", "end"}},
        {"a press on a box edits it",
         true,
         {{'p', {50, 60}}, {'m', {90, 100}}, {'r', {90, 100}}},
         {"down 50,60", "move 90,100", "move 90,100", "edit end 90,100"}},
        {"a drawing cancelled by the session is dropped up to the release",
         false,
         {{'p', {50, 60}}, {'m', {90, 100}}, {'c'}, {'m', {100, 110}}, {'r', {120, 130}}},
         {"down 50,60", "drag 50,60 50,60", "drag 90,100 50,60"}},
        {"an edit cancelled by the session is dropped too",
         true,
         {{'p', {50, 60}}, {'c'}, {'m', {100, 110}}, {'r', {120, 130}}},
         {"down 50,60"}},
        {"the next press after a cancelled stroke starts afresh",
         false,
         {{'p', {50, 60}}, {'c'}, {'r', {120, 130}}, {'p', {10, 20}}, {'r', {10, 20}}},
         {"down 50,60", "drag 50,60 50,60", "down 10,20", "drag 10,20 10,20", "drag 10,20 10,20", "end"}},
        {"without a stamp only the press acts",
         false,
         {{'p', {50, 60}}, {'m', {90, 100}}, {'r', {120, 130}}},
         {"down 50,60", "drag 50,60 50,60"},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row keeps the call list, the generation and the stroke of one case
        // out of the next.
        CaptureOnly rig;
        MouseBoxCallbacks callbacks = rig.recording(c.editHit);
        if (c.withoutStamp)
            callbacks.stamp = nullptr;
        rig.capture.apply(std::move(callbacks));
        for (const Step &step : c.steps) {
            switch (step.kind) {
            case 'p':
                QTest::mousePress(&rig.host.window, Qt::LeftButton, {}, step.at);
                break;
            case 'm':
                QTest::mouseMove(&rig.host.window, step.at);
                break;
            case 'r':
                QTest::mouseRelease(&rig.host.window, Qt::LeftButton, {}, step.at);
                break;
            case 'c':
                // The layer gets no event here. It can learn of the cancel only by asking the
                // stamp again.
                ++rig.generation;
                break;
            }
        }
        EXPECT_EQ(rig.calls, c.calls);
        // All rows finish with a release, so no stroke may be left, whether it ended normally, was
        // cancelled or had no stamp.
        EXPECT_EQ(rig.capture.stroke(), MouseBoxCapture::Stroke::None);
    }
}

TEST(MouseBoxCapture, EveryPressLeavesOneTraceLine)
{
    CaptureOnly rig;
    rig.capture.apply(rig.recording(false));
    QTest::mouseClick(&rig.host.window, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(&rig.host.window, Qt::RightButton, {}, QPoint(10, 10));
    const QStringList lines = traceLines(rig.env);
    // An assertion that stops the test, since the first line is read below. Two clicks give one
    // line: the left press writes it, while its release and the right click add none.
    ASSERT_EQ(lines.size(), 1) << "the right button passes on";
    // Either digit is accepted for both flags, because whether a test window gets the focus
    // depends on the platform. The anchors still rule out extra text.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^status mouse down key=[01] active=[01]$")).match(lines[0]).hasMatch())
        << lines[0].toStdString();
}

TEST(MouseBoxCapture, PointerShapesFollowTheHandle)
{
    struct Case {
        std::optional<BoxHandle> handle;
        Qt::CursorShape hover;
        Qt::CursorShape press;
    };
    // Of these, the body alone changes its shape on the press, from an open to a closed hand.
    // Corners share the cross, and edges show the direction in which they can move: N and S
    // vertical, E and W horizontal.
    const Case cases[] = {
        {BoxHandle::Body, Qt::OpenHandCursor, Qt::ClosedHandCursor},
        {BoxHandle::NW, Qt::CrossCursor, Qt::CrossCursor},
        {BoxHandle::NE, Qt::CrossCursor, Qt::CrossCursor},
        {BoxHandle::SW, Qt::CrossCursor, Qt::CrossCursor},
        {BoxHandle::SE, Qt::CrossCursor, Qt::CrossCursor},
        {BoxHandle::N, Qt::SizeVerCursor, Qt::SizeVerCursor},
        {BoxHandle::S, Qt::SizeVerCursor, Qt::SizeVerCursor},
        {BoxHandle::E, Qt::SizeHorCursor, Qt::SizeHorCursor},
        {BoxHandle::W, Qt::SizeHorCursor, Qt::SizeHorCursor},
        {std::nullopt, Qt::ArrowCursor, Qt::ArrowCursor},
    };
    for (const Case &c : cases) {
        // The empty handle has no value to turn into a name, so it is tested before it is
        // dereferenced.
        SCOPED_TRACE(c.handle ? BoxHandles::toString(*c.handle).toStdString() : "nothing");
        EXPECT_EQ(MouseBoxCapture::hoverShape(c.handle), c.hover);
        EXPECT_EQ(MouseBoxCapture::pressShape(c.handle), c.press);
    }
}
