/*
 * Tests the keys that mark a gesture as a false trigger or as a missed one. F9 and the forward
 * media keys are taken before the window sees them; Shift turns the mark from false trigger to
 * missed. A mark shows up in four places that are checked together: a clip file under the test's
 * home, a status line, a toast that hides after 2.5 seconds and the trace. Time is moved by hand,
 * and the last test draws the toast's view on its own.
 */
#include "KeysKit.h"

#include "Dialog/ShortcutKeys.h"
#include "Support/Printers.h"
#include "Support/TraceLines.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Follows the note for a false trigger and also the note for its undoing, since another press
// changes the mark again.
const QString undoSuffix = QStringLiteral("　·　再按 F9 撤销");

// The clip files the recorder wrote under the throwaway home: kind -> label ("" for none).
QMap<QString, QString> clipFiles(const TestEnvironment &env)
{
    // The map holds one label per kind, so marking and undoing the same kind end up as a single
    // entry with the final label.
    QMap<QString, QString> clips;
    // Hidden lets the walk enter dot directories, where application data often lives.
    QDirIterator it(env.root(), {QStringLiteral("*.json")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Other JSON records lie under the same home and are passed over.
        if (!path.contains(QStringLiteral("/gesture_clips/")))
            continue;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject clip = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(clip.value(QStringLiteral("schema")).toString(), QStringLiteral("gclip.v1"));
        clips.insert(clip.value(QStringLiteral("kind")).toString(), clip.value(QStringLiteral("label")).toString());
    }
    return clips;
}

// A booted desk with a small plain window to receive keys, plus a list of each status line shown
// since boot.
struct ClipDesk : KeyDesk {
    ClipDesk()
    {
        // The chat exists in the store only once the desk is up, so boot() comes before the
        // connection below.
        boot();
        window.resize(200, 100);
        window.show();
        // The start-up key fetch may write its own status line at any time: keep them all.
        QObject::connect(store->chat(), &ChatState::statusLineChanged, &window,
                         [this] { statusLines.append(store->chat()->statusLine()); });
    }
    // QTest names ordinary keys; media keys go in as the events the platform makes.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QEvent::Type type = QEvent::KeyPress)
    {
        if (ShortcutKeys::mediaKeyCode(key)) {
            // sendEvent() delivers at once, so the caller can check the outcome on the next line
            // without running the event loop.
            QKeyEvent event(type, key, modifiers);
            QCoreApplication::sendEvent(&window, &event);
        } else if (type == QEvent::KeyPress) {
            QTest::keyPress(&window, Qt::Key(key), modifiers);
        }
    }
    [[nodiscard]] QString toast() const { return store->hands()->gestureClipNote(); }
    QWindow window;
    QStringList statusLines;
};

} // namespace

TEST(GestureClips, F9MarksAFalseTriggerAndASecondPressUndoesIt)
{
    ClipDesk desk;
    desk.press(Qt::Key_F9);
    const QString marked = QStringLiteral("已记误触（最近 4 秒）");
    EXPECT_TRUE(desk.statusLines.contains(marked));
    EXPECT_EQ(desk.toast(), marked + undoSuffix);
    EXPECT_EQ(clipFiles(desk.kit.env), (QMap<QString, QString>{{"manual_false", "false"}}));

    // The clock now stands at 2 s. The second toast therefore hides at 4.5 s, while the first
    // one's timer falls due at 2.5 s.
    desk.time.advance(2); // the first toast is still on
    desk.press(Qt::Key_F9);
    const QString undone = QStringLiteral("已撤销误触");
    // Filtering by 误触 drops unrelated start-up lines and still proves the order of the two notes.
    EXPECT_EQ(desk.statusLines.filter(QStringLiteral("误触")), (QStringList{marked, undone}));
    EXPECT_EQ(desk.toast(), undone + undoSuffix);
    EXPECT_EQ(clipFiles(desk.kit.env), (QMap<QString, QString>{{"manual_false", "undone"}}));

    // The first toast's hide is due at 2.5 s; the second toast gets its full 2.5 s.
    desk.time.advance(2.4);
    // At 4.4 s the first toast's timer has long passed; had it not been cancelled or ignored, the
    // second toast would be gone by now.
    EXPECT_EQ(desk.toast(), undone + undoSuffix);
    desk.time.advance(0.2);
    // 4.6 s is just past the second toast's own end.
    EXPECT_EQ(desk.toast(), QString());

    const QStringList trace = traceLines(desk.kit.env);
    EXPECT_EQ(trace.filter(QStringLiteral("status key fkey")),
              (QStringList{"status key fkey code=101 shift=0", "status key fkey code=101 shift=0"}));
    EXPECT_TRUE(trace.contains(QStringLiteral("status gesture clip false ") + marked));
    EXPECT_TRUE(trace.contains(QStringLiteral("status gesture clip false ") + undone));
}

TEST(GestureClips, ShiftF9MarksAMissedGestureWithoutTheUndoHint)
{
    ClipDesk desk;
    // A missed gesture goes under its own kind, "missed", and its toast carries no undo hint.
    desk.press(Qt::Key_F9, Qt::ShiftModifier);
    const QString note = QStringLiteral("已记该出没出（最近 4 秒）");
    EXPECT_EQ(desk.toast(), note);
    EXPECT_TRUE(desk.statusLines.contains(note));
    EXPECT_EQ(clipFiles(desk.kit.env), (QMap<QString, QString>{{"missed", "missed"}}));
    const QStringList trace = traceLines(desk.kit.env);
    EXPECT_TRUE(trace.contains(QStringLiteral("status key fkey code=101 shift=1")));
    EXPECT_TRUE(trace.contains(QStringLiteral("status gesture clip missed ") + note));
    desk.time.advance(2.5);
    EXPECT_EQ(desk.toast(), QString());
}

TEST(GestureClips, TheKeyFilter)
{
    struct Case {
        const char *name;
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        // An empty result leaves the key to others. A value means the key is taken: false marks a
        // false trigger, true a missed gesture, which follows the Shift key.
        std::optional<bool> result;
        QString trace; // "" for none
    };
    // Tracing and taking are separate: F1, F8 and a media key's release are traced and left alone,
    // while a letter and F9's release are not traced at all. The backward media keys are traced
    // but mark nothing.
    const Case cases[] = {
        {"F9", QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier, false, "status key fkey code=101 shift=0"},
        {"shift F9", QEvent::KeyPress, Qt::Key_F9, Qt::ShiftModifier, true, "status key fkey code=101 shift=1"},
        {"F8 traced, left to the shortcuts", QEvent::KeyPress, Qt::Key_F8, Qt::NoModifier, {},
         "status key fkey code=100 shift=0"},
        {"F1 traced, left to the shortcuts", QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier, {},
         "status key fkey code=122 shift=0"},
        {"F9 release", QEvent::KeyRelease, Qt::Key_F9, Qt::NoModifier, {}, ""},
        {"a letter", QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, {}, ""},
        {"next track", QEvent::KeyPress, Qt::Key_MediaNext, Qt::NoModifier, false, "status key media code=17 down=1 shift=0"},
        {"shift fast forward", QEvent::KeyPress, Qt::Key_AudioForward, Qt::ShiftModifier, true,
         "status key media code=19 down=1 shift=1"},
        {"next track release", QEvent::KeyRelease, Qt::Key_MediaNext, Qt::NoModifier, {},
         "status key media code=17 down=0 shift=0"},
        {"previous track", QEvent::KeyPress, Qt::Key_MediaPrevious, Qt::NoModifier, {},
         "status key media code=18 down=1 shift=0"},
        {"rewind", QEvent::KeyPress, Qt::Key_AudioRewind, Qt::NoModifier, {}, "status key media code=20 down=1 shift=0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        const QKeyEvent event(c.type, c.key, c.modifiers);
        // The filter function is called directly with no desk, so this checks its decision and
        // trace without any clip being made.
        EXPECT_EQ(GestureClips::gestureClipKey(event), c.result);
        EXPECT_EQ(traceLines(env), c.trace.isEmpty() ? QStringList() : QStringList{c.trace});
    }
}

TEST(GestureClips, KeysTheFilterLeavesGoOnToTheWindow)
{
    ClipDesk desk;
    int seen = 0;
    // Counts key presses that get as far as the window's own event filters, and returns false so
    // that they travel on.
    struct Counter : QObject {
        int *seen;
        explicit Counter(int *s) : seen(s) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress)
                ++*seen;
            return false;
        }
    } counter(&seen);
    desk.window.installEventFilter(&counter);
    desk.press(Qt::Key_MediaPrevious);
    desk.press(Qt::Key_AudioRewind);
    desk.press(Qt::Key_MediaNext, Qt::NoModifier, QEvent::KeyRelease);
    // Two presses were left to the window. The release passes too, but the counter looks at
    // presses only.
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(desk.toast(), QString());
    EXPECT_EQ(clipFiles(desk.kit.env), (QMap<QString, QString>{}));
    desk.press(Qt::Key_MediaNext);
    // The counter was installed last and so runs first among the window's filters. A count that
    // stays at 2 means the key was taken earlier still.
    EXPECT_EQ(seen, 2); // taken
    EXPECT_EQ(clipFiles(desk.kit.env), (QMap<QString, QString>{{"manual_false", "false"}}));
    EXPECT_TRUE(traceLines(desk.kit.env).contains(QStringLiteral("status key media code=17 down=0 shift=0")));
}

TEST(GestureClipNoteView, ShowsTheNoteOnADarkCardAndNothingWithoutOne)
{
    QQuickView view;
    // Initial properties have to be set before setSource(), which creates the root item.
    view.setInitialProperties({{"text", QStringLiteral("已记误触（最近 4 秒）")}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Board/GestureClipNoteView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.setColor(Qt::red); // what lies under the card
    view.show();
    QQuickItem *card = view.rootObject();
    EXPECT_TRUE(card->isVisible());
    EXPECT_FALSE(card->isEnabled()); // clicks go through to the board
    const QImage shown = view.grabWindow();
    ASSERT_FALSE(shown.isNull());
    // The card's middle column: dark card and white text, no board red.
    int white = 0;
    // Two rows at the top and bottom are left out, where the card's edge may blend with the red
    // behind it.
    for (int y = 2; y < shown.height() - 2; ++y) {
        const QColor c = shown.pixelColor(shown.width() / 2, y);
        EXPECT_FALSE(c.red() > 200 && c.green() < 100) << y;
        // The comparison adds 1 for each light pixel, so a column that crosses the text ends above
        // zero.
        white += c.lightness() > 200;
    }
    EXPECT_GT(white, 0);

    card->setProperty("text", QString());
    // The card may take a moment to go, so the test waits for it and does not read the property at
    // once.
    ASSERT_TRUE(runUntil([&] { return !card->isVisible(); }));
}
