/*
 * Drives mouse strokes over a fitted picture through the real session and checks what they do to
 * the question boxes, the status line, the chat drawer and the trace. A small window turns
 * presses, moves and releases into calls on MouseBoxEdit, and the press decides whether the whole
 * stroke edits an existing box or draws a new one. The desk around it supplies the hooks through
 * which MouseBoxEdit finds, writes and adds boxes, and records which follow-up step a committed
 * box triggers. Boxes are kept as fractions of the picture while strokes are in window points, so
 * the tests convert between the two.
 */
#include "KeysKit.h"

#include "Ask/AskPipeline.h"
#include "Capture/MouseBoxEdit.h"
#include "Chat/VisualPrompt.h"
#include "Gestures/BoxHandles.h"
#include "Gestures/MouseBox.h"
#include "Support/Printers.h"
#include "Support/TraceLines.h"

#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// The board's mouse layer as far as the session goes: a press on a box edits it, any other
// drag draws; the fitted picture lies in the window with a margin around it.
class MouseLayer : public QWindow {
public:
    MouseLayer(MouseBoxEdit &edit, QRectF image) : m_edit(edit), m_image(image)
    {
        resize(800, 600);
        show();
    }
    QRectF image() const { return m_image; }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        m_start = e->position();
        // The answer is kept for the whole stroke: later moves and the release follow it even when
        // the pointer leaves the box.
        m_editing = m_edit.beginBoxEditIfHit(m_start, m_image);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        // Hover moves without the left button must neither edit nor draw.
        if (!e->buttons().testFlag(Qt::LeftButton))
            return;
        if (m_editing)
            m_edit.updateBoxEdit(e->position(), m_image);
        else
            m_edit.drag(e->position(), m_start, m_image);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The flag is cleared as it is read, so the next stroke starts undecided. endDrag() gets
        // no position, so a drawing ends with what the last drag() call left, and a plain click
        // reaches it with no drag() before it.
        if (std::exchange(m_editing, false))
            m_edit.endBoxEditAt(e->position(), m_image);
        else
            m_edit.endDrag();
    }

private:
    MouseBoxEdit &m_edit;
    QRectF m_image;
    QPointF m_start;
    bool m_editing = false;
};

// Inside the 800 by 600 window this leaves margins of 100 points left, right and below and 50
// above. One point is 1/600 of the picture across and 1/450 down.
const QRectF fitted(100, 50, 600, 450);

// A desk with one framed question ("第 1 题", so it is drawn and can be edited) and the steps a
// committed box goes on to recorded.
struct MouseDesk : KeyDesk {
    // The KeyDesk base is built first, so the store already exists when edit() is called for the
    // layer.
    explicit MouseDesk(QRectF image = fitted) : layer(edit(), image)
    {
        store->hands()->setBoxes({box});
        bindBoxes();
        // Any prompt other than the standard one is written out in the record, so a wrong prompt
        // fails the comparison and shows its text.
        edit().hooks().solveSelected = [this](const QString &prompt) {
            calls.append(prompt == VisualPrompt::solveUser ? "solve" : "solve:" + prompt);
        };
        edit().hooks().stageCommittedBox = [this] { calls.append("stage"); };
        QObject::connect(store->controller<AskPipeline>(), &AskPipeline::misTouchNoted, &layer,
                         [this] { calls.append("misTouch"); });
    }
    [[nodiscard]] MouseBoxEdit &edit() { return *store->controller<MouseBoxEdit>(); }
    // The box features' side, kept to what the mouse needs: the topmost drawn box under the
    // pointer (nothing during an edit or a drawing), the rectangle written back, one committed
    // box selected.
    void bindBoxes()
    {
        // The hooks are changed in place and their lambdas capture this, so a desk must stay where
        // it was constructed.
        MouseBoxHooks &h = edit().hooks();
        h.hitExistingBox = [this](QPointF point, const QRectF &image) -> std::optional<MouseBoxHit> {
            const auto unit = MouseBox::unitPoint(point, image);
            if (!unit || store->picture().boxEdit || store->hands()->draft())
                return std::nullopt;
            // The list is walked backwards because the box drawn last lies on top. Only overlay
            // boxes count, so a committed mouse box, which is not drawn, cannot be hit.
            const QList<QuestionBox> shown = edit().overlayBoxes();
            for (auto it = shown.crbegin(); it != shown.crend(); ++it)
                if (const auto handle = BoxHandles::hit(*unit, it->rect, image))
                    return MouseBoxHit{it->id, *handle, it->rect};
            return std::nullopt;
        };
        h.writeBoxRect = [this](const QUuid &id, const QRectF &rect) {
            // Works on a copy and sets the whole list again; an id that is no longer present
            // leaves every rectangle as it was.
            QList<QuestionBox> boxes = store->hands()->boxes();
            for (QuestionBox &b : boxes)
                if (b.id == id)
                    b.rect = rect;
            store->hands()->setBoxes(boxes);
        };
        // The new box replaces the whole list, which is why a commit leaves exactly one box and
        // the seeded one is gone.
        h.addBox = [this](const QRectF &rect, const QString &source) {
            const QuestionBox added = QuestionBox::make(rect, source);
            store->hands()->setBoxes({added});
            store->hands()->setSelected(added.id);
        };
        h.collapseForDraw = [this](const QRectF &, bool force) { collapsed.append(force); };
    }
    // A view point at a normalised place on the picture.
    [[nodiscard]] QPoint at(double x, double y) const
    {
        const QRectF i = layer.image();
        return QPointF(i.x() + x * i.width(), i.y() + y * i.height()).toPoint();
    }
    // Sends two moves, one halfway and one at the end, so a drawing stroke calls drag() twice
    // before the release.
    void stroke(QPoint from, QPoint to)
    {
        QTest::mousePress(&layer, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(&layer, (from + to) / 2);
        QTest::mouseMove(&layer, to);
        QTest::mouseRelease(&layer, Qt::LeftButton, Qt::NoModifier, to);
    }
    [[nodiscard]] QRectF rect() const { return store->hands()->boxes().value(0).rect; }
    // Keeps just the trace lines about box edits, mouse drawing and empty taps, so other session
    // activity cannot upset the exact comparisons.
    [[nodiscard]] QStringList trace() const
    {
        static const QRegularExpression ours(QStringLiteral("^status (box edit|mouse|empty tap)"));
        return traceLines(kit.env).filter(ours);
    }

    // Covers 0.25 to 0.5 across and 0.25 to 0.45 down, so its middle is (0.375, 0.35) and its
    // south-east corner (0.5, 0.45).
    QuestionBox box = QuestionBox::make(QRectF(0.25, 0.25, 0.25, 0.2), QStringLiteral("auto"), 1);
    QStringList calls;
    QList<bool> collapsed; // force of each drawer collapse while drawing
    // Declared last so that it is destroyed first, before the store that owns the MouseBoxEdit it
    // refers to.
    MouseLayer layer;
};

// The tolerance absorbs floating-point error only: a slip of one point is at least 1/600, about
// 0.0017, and still fails.
bool near(const QRectF &a, const QRectF &b)
{
    const double e = 1e-6;
    return std::abs(a.x() - b.x()) < e && std::abs(a.y() - b.y()) < e && std::abs(a.width() - b.width()) < e &&
           std::abs(a.height() - b.height()) < e;
}

} // namespace

// The distance is measured in a straight line, not per axis: 6 and 6 points give 8.5 and count as
// a click, while 7 and 7 give 9.9 and move the box.
TEST(MouseBoxEdit, AReleaseWithin9PointsIsAClickThatLeavesTheBoxWhereItWas)
{
    struct Case {
        const char *name;
        int dx;
        int dy;
        bool click;
    };
    const Case cases[] = {
        {"no movement", 0, 0, true},
        {"8 points right", 8, 0, true},
        {"6 and 6 points (8.5 away)", 6, 6, true},
        {"10 points right", 10, 0, false},
        {"7 and 7 points (9.9 away)", 7, 7, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MouseDesk desk;
        // The exact middle is 207.5 points down and at() rounds it to 208. That does no harm, as a
        // move depends on the difference between press and release.
        const QPoint middle = desk.at(0.375, 0.35);
        desk.stroke(middle, middle + QPoint(c.dx, c.dy));
        EXPECT_EQ(desk.store->hands()->selected(), desk.box.id);
        EXPECT_FALSE(desk.store->picture().boxEdit);
        EXPECT_FALSE(desk.store->picture().mouseDrag);
        if (c.click) {
            EXPECT_EQ(desk.rect(), desk.box.rect); // exactly, not nearly
            EXPECT_EQ(desk.store->chat()->statusLine(), QStringLiteral("已选中题框"));
            EXPECT_EQ(desk.trace(), QStringList{"status box edit click"});
        } else {
            // Ten points right is 10/600, so x goes from 0.250 to 0.267; 7 and 7 points give 0.262
            // and 0.266, because the picture is wider than it is high.
            const QRectF moved = desk.box.rect.translated(c.dx / fitted.width(), c.dy / fitted.height());
            EXPECT_TRUE(near(desk.rect(), moved)) << desk.rect().x() << "," << desk.rect().y();
            EXPECT_EQ(desk.store->chat()->statusLine(), QStringLiteral("题框已移动"));
            EXPECT_EQ(desk.trace(), QStringList{QString::asprintf(
                                        "status box edit move from=0.250,0.250 0.250x0.200 to=%.3f,%.3f 0.250x0.200",
                                        moved.x(), moved.y())});
        }
        // Neither selecting nor moving an existing box may stage or send it.
        EXPECT_TRUE(desk.calls.isEmpty());
    }
}

TEST(MouseBoxEdit, ACornerDraggedPastTheOppositeOneKeepsEverySideAbove0031)
{
    MouseDesk desk;
    desk.stroke(desk.at(0.5, 0.45), desk.at(0.05, 0.05)); // the south-east corner, far past north-west
    const QRectF r = desk.rect();
    // The small slack allows for rounding when a side is clamped exactly to the minimum.
    EXPECT_GE(r.width(), 0.031 - 1e-9);
    EXPECT_GE(r.height(), 0.031 - 1e-9);
    EXPECT_GE(r.x(), 0.0);
    EXPECT_EQ(desk.store->chat()->statusLine(), QStringLiteral("题框已改大小"));
    // value(0) yields an empty string when nothing was traced, so a missing line fails the check
    // instead of reading past the list.
    EXPECT_TRUE(desk.trace().value(0).startsWith(QStringLiteral("status box edit resize from=0.250,0.250 0.250x0.200 to=")));
}

// An unset committed rectangle means the seeded box must survive unchanged, and an empty status
// means the status line is not checked.
TEST(MouseBoxEdit, ADrawnBoxIsCommittedStagedOrSentOrRefused)
{
    struct Case {
        const char *name;
        QPointF from, to; // normalised
        bool autoSend = false;
        bool watchFire = false;
        bool chatOpen = false;
        QStringList calls;
        QStringList trace;
        std::optional<QRectF> committed = {};
        QString status = {};
        bool chatOpenAfter = false;
    };
    // All corners fall on whole points, so at() loses nothing: (0.1, 0.6) is (160, 320) and (0.4,
    // 0.9) is (340, 455). The second row draws from the far corner back and must give the same
    // rectangle. The last row also turns automatic sending on, to show that watchFire wins over
    // it.
    const Case cases[] = {
        {"a box is staged for the composer", {0.1, 0.6}, {0.4, 0.9}, false, false, false, {"stage"},
         {"status mouse commit norm=0.100,0.600 0.300x0.300"}, QRectF(0.1, 0.6, 0.3, 0.3)},
        {"with automatic sending it is sent at once", {0.4, 0.9}, {0.1, 0.6}, true, false, false, {"solve"},
         {"status mouse commit norm=0.100,0.600 0.300x0.300"}, QRectF(0.1, 0.6, 0.3, 0.3), "框好了，已发送"},
        {"a small box the shape rule refuses is kept as drawn", {0.1, 0.6}, {0.15, 0.64}, false, false, false,
         {"stage"}, {"status mouse commit norm=0.100,0.600 0.050x0.040"}, QRectF(0.1, 0.6, 0.05, 0.04)},
        {"a speck is refused and closes the drawer", {0.1, 0.6}, {0.12, 0.62}, false, false, true, {},
         {"status mouse too-small 0.020x0.020", "status empty tap dismiss chat"}},
        {"while false touches are recorded nothing is committed", {0.1, 0.6}, {0.4, 0.9}, true, true, false,
         {"misTouch"}, {"status mouse commit blocked watchFire"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MouseDesk desk;
        desk.store->records()->editSettings([&](DeskSettings &s) {
            s.boxAutoSend = c.autoSend;
            s.watchFire = c.watchFire;
        });
        desk.store->chat()->setChatOpen(c.chatOpen);
        desk.stroke(desk.at(c.from.x(), c.from.y()), desk.at(c.to.x(), c.to.y()));
        EXPECT_EQ(desk.calls, c.calls);
        EXPECT_EQ(desk.trace(), c.trace);
        EXPECT_FALSE(desk.store->hands()->draft());
        EXPECT_FALSE(desk.store->picture().mouseDrag);
        EXPECT_EQ(desk.collapsed, (QList<bool>{false, false})); // each drag step, never forced
        if (c.committed) {
            // Asserted rather than expected, because first() below needs a non-empty list.
            ASSERT_EQ(desk.store->hands()->boxes().size(), 1);
            const QuestionBox &box = desk.store->hands()->boxes().first();
            EXPECT_TRUE(near(box.rect, *c.committed));
            EXPECT_EQ(box.source, QStringLiteral("mouse"));
            EXPECT_EQ(desk.store->hands()->selected(), box.id);
            // A mouse box stands for the sent frame: it is not drawn over the picture.
            EXPECT_TRUE(desk.edit().overlayBoxes().isEmpty());
        } else {
            EXPECT_EQ(desk.store->hands()->boxes(), QList<QuestionBox>{desk.box});
        }
        if (!c.status.isEmpty()) {
            EXPECT_EQ(desk.store->chat()->statusLine(), c.status);
        }
        EXPECT_EQ(desk.store->chat()->chatOpen(), c.chatOpenAfter);
    }
}

TEST(MouseBoxEdit, AClickOnEmptyPictureClosesTheDrawer)
{
    MouseDesk desk;
    desk.store->chat()->setChatOpen(true);
    // The point lies outside the seeded box and the click sends no move, so endDrag() runs without
    // any draft.
    QTest::mouseClick(&desk.layer, Qt::LeftButton, Qt::NoModifier, desk.at(0.8, 0.8));
    EXPECT_FALSE(desk.store->chat()->chatOpen());
    EXPECT_EQ(desk.trace(), QStringList{"status empty tap dismiss chat"});
    EXPECT_EQ(desk.edit().overlayBoxes(), QList<QuestionBox>{desk.box});
}

TEST(MouseBoxEdit, ADegeneratePictureGivesNoDraftAndNoEdit)
{
    // On a picture of one by one point the press is refused even at its own corner. The calls go
    // straight to MouseBoxEdit, and ending a drag that never produced a draft must leave the
    // seeded box alone.
    MouseDesk desk(QRectF(100, 50, 1, 1));
    EXPECT_FALSE(desk.edit().beginBoxEditIfHit(QPointF(100, 50), QRectF(100, 50, 1, 1)));
    desk.edit().drag(QPointF(300, 300), QPointF(100, 50), QRectF(100, 50, 1, 1));
    EXPECT_FALSE(desk.store->hands()->draft());
    desk.edit().endDrag();
    EXPECT_EQ(desk.store->hands()->boxes(), QList<QuestionBox>{desk.box});
    EXPECT_TRUE(desk.calls.isEmpty());
}

TEST(MouseBoxEdit, AnEditOfABoxRemovedMeanwhileChangesNothing)
{
    MouseDesk desk;
    const QPoint middle = desk.at(0.375, 0.35);
    QTest::mousePress(&desk.layer, Qt::LeftButton, Qt::NoModifier, middle);
    // Thirty points is well beyond the click distance, so the release would otherwise commit a
    // move.
    QTest::mouseMove(&desk.layer, middle + QPoint(30, 0));
    desk.store->hands()->setBoxes({});
    // Set after the removal as a marker: if the release wrote any status of its own, this text
    // would be gone.
    desk.store->chat()->setStatusLine(QStringLiteral("空闲"));
    QTest::mouseRelease(&desk.layer, Qt::LeftButton, Qt::NoModifier, middle + QPoint(30, 0));
    EXPECT_TRUE(desk.store->hands()->boxes().isEmpty());
    EXPECT_EQ(desk.store->chat()->statusLine(), QStringLiteral("空闲"));
    EXPECT_TRUE(desk.trace().isEmpty());
    // The edit state still has to be cleared, since the hit hook finds nothing while an edit is
    // open.
    EXPECT_FALSE(desk.store->picture().boxEdit);
}
