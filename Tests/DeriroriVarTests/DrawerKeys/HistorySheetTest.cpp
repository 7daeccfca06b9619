/*
 * Checks the history sheet: listing past conversations, opening one in full, ticking some and
 * exporting them to a text file in the data root. Most tests show the sheet alone offscreen
 * through one rig, whose hand-moved clock fixes the export's file name, and then compare the bytes
 * on disk. One test goes through the whole desk window to see the sheet created on opening and
 * gone after closing. The last compares the opened text with what the drawer's transcript model
 * gives for the same messages.
 */
#include "../Session/PhoneKit.h"
#include "ViewRig.h"

#include "Drawer/ConversationArchive.h"
#include "Drawer/HistorySheetState.h"
#include "Drawer/TranscriptModel.h"
#include "Session/ChatState.h"
#include "Session/RecordsState.h"
#include "Session/SheetsState.h"
#include "Support/DeskWindowLoad.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Every call makes a new id, so two calls of threeTalks() give conversations that look alike but
// are different entries.
HistoryItem conversation(const QString &title, const QString &body, const QDateTime &at)
{
    return {QUuid::createUuid(), title, body, at};
}

// Fixed in UTC, so the order of the talks does not depend on the day or the machine.
const QDateTime monday = QDateTime(QDate(2026, 3, 2), QTime(7, 4, 9), Qt::UTC);

// Three conversations, newest first as the history keeps them; the second has a long body.
QList<HistoryItem> threeTalks()
{
    // The middle body has eleven written lines, enough to be cut in its row and to fill the detail
    // area.
    return {
        conversation(QStringLiteral("一元一次方程"), QStringLiteral("你：3x + 5 = 20\nAI：x = 5"), monday.addDays(2)),
        conversation(QStringLiteral("分数加法"),
                     QStringLiteral("你：1/2 + 1/3\nAI：先通分。\n分母 6。\n1/2 = 3/6\n1/3 = 2/6\n合起来 5/6。\n"
                                    "检查：5/6 < 1。\n最后答案 5/6。\n还有问题吗？\n没有了。\n好的。"),
                     monday.addDays(1)),
        conversation(QStringLiteral("勾股定理"), QStringLiteral("你：直角边 3 和 4\nAI：斜边 5"), monday),
    };
}

// How one conversation reads in an export.
QString exported(const HistoryItem &item)
{
    // Title, time and body on lines of their own, with no newline at the end. The time is local
    // and drops the seconds, so in a UTC zone the talk from 07:04:09 reads 2026-03-02 07:04.
    return item.title + u'\n' + item.at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + u'\n' + item.body;
}

// A file that cannot be opened gives a marker instead of nothing, so an empty export and a missing
// one do not look the same.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The sheet offscreen over a session on the test's own clock and data root.
struct SheetRig {
    // The clock has to be in the configuration before the session opens, and the history and the
    // sheet flag are set before the view loads, so the first layout already shows the rows.
    explicit SheetRig(const QList<HistoryItem> &history = threeTalks())
    {
        auto c = kit.config();
        c.clock = time.clock;
        store = kit.open(c);
        store->records()->setHistory(history);
        store->sheets()->setShowHistory(true);
        view.open(QStringLiteral("Drawer/HistoryView.qml"), store.get(), QSize(560, 640));
    }
    // Rows are named by the conversation's id, so pass an item taken from the session's own
    // history; a lookalike from another threeTalks() call finds no row.
    [[nodiscard]] QQuickItem *row(const HistoryItem &item) const
    {
        return view.item(QStringLiteral("HistoryRow-") + item.id.toString(QUuid::WithoutBraces));
    }
    // A click flips the box, so ticking the same conversation twice clears it again.
    void tick(const HistoryItem &item) { view.click(ViewRig::find(row(item), QStringLiteral("HistoryTick"))); }
    // Worked out anew from the clock at each call, so after the time has moved it may name another
    // file. Keep the earlier result to look at an earlier export.
    [[nodiscard]] QString exportPath() const
    {
        return QDir(store->root()).filePath(HistorySheetState::exportName(time.clock.now()));
    }
    // Empty when the item is missing, hidden or without text, so one comparison with an empty
    // string covers a message that must not be seen.
    [[nodiscard]] QString shown(const char *name) const
    {
        QQuickItem *item = view.item(QString::fromLatin1(name));
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }

    // Members go in reverse order: the view first, then the session it shows, then the clock and
    // the kit that session was opened with.
    SessionKit kit;
    Timeline time;
    std::unique_ptr<SessionStore> store;
    ViewRig view;
};

} // namespace

// Starts with nothing opened or exported, opens the long conversation, then takes it out of the
// history while its detail is showing.
TEST(HistorySheet, ListsEveryConversationAndOpensOneInFull)
{
    SheetRig rig;
    const QList<HistoryItem> talks = threeTalks();
    EXPECT_EQ(rig.shown("HistoryCount"), QStringLiteral("共 3 场。点一场查看全文。勾选后点导出。"));
    EXPECT_FALSE(rig.view.item(QStringLiteral("HistoryDetail"))->isVisible());
    EXPECT_FALSE(rig.view.item(QStringLiteral("HistoryExportPath"))->isVisible());

    const HistoryItem &fractions = rig.store->records()->history()[1];
    QQuickItem *row = rig.row(fractions);
    ASSERT_NE(row, nullptr);
    QQuickItem *preview = ViewRig::find(row, QStringLiteral("HistoryRowBody"));
    EXPECT_EQ(preview->property("lineCount").toInt(), 2) << "a long body shows two lines in its row";
    EXPECT_TRUE(preview->property("truncated").toBool());
    // Finds the ticked boxes by their sign and reports each one; an untouched list gives no rounds
    // at all.
    for (const QString &tick : ViewRig::textsOf(rig.view.item(QStringLiteral("HistoryList"))).filter(QStringLiteral("☑")))
        ADD_FAILURE() << "ticked before any press: " << tick.toStdString();

    rig.view.click(ViewRig::find(row, QStringLiteral("HistoryOpen")));
    QQuickItem *detail = rig.view.item(QStringLiteral("HistoryDetail"));
    ASSERT_TRUE(detail->isVisible());
    EXPECT_EQ(rig.shown("HistoryDetailBody"), fractions.body) << "the whole body, every line";
    // The height is capped at 180 although the text is complete, so a long body must not push the
    // list away. The lower bound shows that the area did open to a useful size.
    EXPECT_LE(detail->height(), 180.0);
    EXPECT_GT(detail->height(), 100.0);
    // The texts of a row come in a fixed order with the tick box at 0 and the date at 2, so a
    // change to the row's layout shifts these numbers.
    EXPECT_EQ(rig.shown("HistoryDetailDate"), ViewRig::textsOf(row).value(2)) << "the row's date";
    rig.view.shot(QStringLiteral("history-sheet"));

    // A conversation that goes while it is open hides the detail; the list follows.
    rig.store->records()->setHistory({talks[0]});
    rig.view.settle();
    EXPECT_FALSE(detail->isVisible());
    EXPECT_EQ(rig.shown("HistoryCount"), QStringLiteral("共 1 场。点一场查看全文。勾选后点导出。"));
}

// Three exports follow one clock from 08:00:00: the first, one 0.9 seconds later under the same
// name, and one at the full second under a new name. The ticks stay set between them.
TEST(HistorySheet, ExportWritesTheTickedConversationsInTheHistorysOrder)
{
    SheetRig rig;
    const QList<HistoryItem> talks = rig.store->records()->history();
    // Ticked oldest first on purpose: the file must still hold the newest first, so the order of
    // the clicks cannot be what decides.
    rig.tick(talks[2]);
    rig.tick(talks[0]);
    EXPECT_EQ(ViewRig::textsOf(rig.row(talks[0])).value(0), QStringLiteral("☑"));
    EXPECT_EQ(ViewRig::textsOf(rig.row(talks[1])).value(0), QStringLiteral("☐"));

    const QString path = rig.exportPath();
    // The name is the clock's UTC time to the second, with dashes where the time would have
    // colons.
    EXPECT_TRUE(path.endsWith(QStringLiteral("/export-2027-01-15T08-00-00Z.txt"))) << path.toStdString();
    rig.view.click(rig.view.item(QStringLiteral("HistoryExport")));
    EXPECT_EQ(fileBytes(path), (exported(talks[0]) + QStringLiteral("\n\n") + exported(talks[2])).toUtf8());
    EXPECT_EQ(rig.shown("HistoryExportPath"), path);
    EXPECT_EQ(rig.shown("HistoryExportError"), QString());
    // Neither the group nor others may read the file, as it holds a child's conversations.
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // Within the same second the same name: the second export replaces the first.
    rig.time.advance(0.9);
    // This click clears the first tick, so only the third conversation is left, and the shorter
    // export must leave nothing of the longer one behind.
    rig.tick(talks[0]);
    rig.view.click(rig.view.item(QStringLiteral("HistoryExport")));
    EXPECT_EQ(fileBytes(path), exported(talks[2]).toUtf8());
    // A second later, a file of its own beside it.
    rig.time.advance(0.1);
    // 0.9 and 0.1 make a full second, so the name moves on to 08-00-01Z. With the third still
    // ticked, the file holds the second and then the third.
    rig.tick(talks[1]);
    rig.view.click(rig.view.item(QStringLiteral("HistoryExport")));
    EXPECT_NE(rig.exportPath(), path);
    EXPECT_EQ(fileBytes(rig.exportPath()), (exported(talks[1]) + QStringLiteral("\n\n") + exported(talks[2])).toUtf8());
    EXPECT_EQ(fileBytes(path), exported(talks[2]).toUtf8());
}

// Export stays usable with nothing chosen, and an empty choice does not mean everything: three
// unticked conversations give the same empty file as no history.
TEST(HistorySheet, NothingTickedWritesAnEmptyFile)
{
    struct Case {
        const char *name;
        QList<HistoryItem> history;
        QString count;
    };
    const Case cases[] = {
        {"no history", {}, QStringLiteral("共 0 场。点一场查看全文。勾选后点导出。")},
        {"nothing ticked", threeTalks(), QStringLiteral("共 3 场。点一场查看全文。勾选后点导出。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SheetRig rig(c.history);
        EXPECT_EQ(rig.shown("HistoryCount"), c.count);
        rig.view.click(rig.view.item(QStringLiteral("HistoryExport")));
        // Empty bytes also prove that the file was made, since a missing one would give the
        // marker.
        EXPECT_EQ(fileBytes(rig.exportPath()), QByteArray());
        EXPECT_EQ(rig.shown("HistoryExportPath"), rig.exportPath());
    }
}

// Each row spoils the place of the coming file in its own way, then expects the error, the path
// that was tried and no regular file there.
TEST(HistorySheet, AnExportThatCannotBeWrittenSaysSo)
{
    struct Case {
        const char *name;
        // Runs after the rig is built, because the root and the export's name are not known
        // before.
        std::function<void(const QString &root, const QString &path)> block;
        bool needsUser; // the superuser writes into read-only folders all the same
    };
    const Case cases[] = {
        {"a folder stands at the file's name",
         [](const QString &, const QString &path) {
             // A folder with something in it, so it can be neither opened as a file nor simply
             // replaced by one.
             ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/kept")));
         },
         false},
        {"a read-only data root",
         [](const QString &root, const QString &) {
             // Reading and entering stay allowed, so only the creation of a new file fails.
             ASSERT_TRUE(QFile::setPermissions(root, QFile::ReadOwner | QFile::ExeOwner));
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsUser && ::geteuid() == 0)
            continue;
        SheetRig rig;
        rig.tick(rig.store->records()->history()[0]);
        const QString path = rig.exportPath();
        // A fatal assertion inside the lambda leaves just the lambda; this wrapper ends the test
        // as well, so the export is not tried with nothing in its way.
        ASSERT_NO_FATAL_FAILURE(c.block(rig.store->root(), path));
        rig.view.click(rig.view.item(QStringLiteral("HistoryExport")));
        EXPECT_EQ(rig.shown("HistoryExportError"), HistorySheetState::exportFailed);
        EXPECT_EQ(rig.shown("HistoryExportPath"), path);
        // True for a missing path and for a folder alike, so one check fits both rows.
        EXPECT_FALSE(QFileInfo(path).isFile());
        // Gives the root its write permission back before the rig cleans up its data.
        QFile::setPermissions(rig.store->root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        rig.view.shot(QStringLiteral("history-export-failed"));
    }
}

// Runs the whole desk window, because the sheet's creation and removal are the window's work. It
// ticks, opens and exports, closes the sheet, then opens it again and expects none of that to be
// left.
TEST(HistorySheet, TheBoardShowsTheSheetAndEveryOpeningStartsEmpty)
{
    SessionKit kit;
    auto store = kit.open();
    store->records()->setHistory(threeTalks());
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, store.get(), window));
    // Looked up again at every use: the sheet does not exist before it is opened or after it is
    // closed, so a kept pointer would outlive it.
    const auto sheet = [window] { return ViewRig::find(window->contentItem(), QStringLiteral("HistoryView")); };
    // Grabbing the window forces a frame to be drawn, so the layout is final before positions are
    // read.
    const auto settle = [window] {
        QCoreApplication::processEvents();
        (void)window->grabWindow();
    };
    const auto click = [&](const QString &name) {
        QQuickItem *target = ViewRig::find(sheet(), name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        // The mouse event takes window coordinates, so the item's centre is mapped from its own
        // space into the scene first.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        settle();
    };
    EXPECT_EQ(sheet(), nullptr);

    store->sheets()->setShowHistory(true);
    ASSERT_TRUE(runUntil([&] { return sheet() && sheet()->isVisible(); }));
    settle();
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("HistoryTick")));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("HistoryOpen")));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("HistoryExport")));
    EXPECT_TRUE(ViewRig::find(sheet(), QStringLiteral("HistoryExportPath"))->isVisible());
    EXPECT_TRUE(ViewRig::find(sheet(), QStringLiteral("HistoryDetail"))->isVisible());

    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("HistoryClose")));
    EXPECT_FALSE(store->sheets()->showHistory());
    // The removal may take some turns of the event loop, so this waits until the item is gone;
    // opening earlier could find the old sheet with its old state.
    ASSERT_TRUE(runUntil([&] { return !sheet(); }));

    store->sheets()->setShowHistory(true);
    ASSERT_TRUE(runUntil([&] { return sheet() && sheet()->isVisible(); }));
    settle();
    EXPECT_FALSE(ViewRig::find(sheet(), QStringLiteral("HistoryExportPath"))->isVisible());
    EXPECT_FALSE(ViewRig::find(sheet(), QStringLiteral("HistoryDetail"))->isVisible());
    EXPECT_TRUE(ViewRig::textsOf(sheet()).filter(QStringLiteral("☑")).isEmpty());
    // Counting the empty boxes as well shows that the rows are there, and not just that no tick
    // was found.
    EXPECT_EQ(ViewRig::textsOf(sheet()).filter(QStringLiteral("☐")).size(), 3);
}

// A conversation opened from the history reads as the drawer showed it: the answer's headings,
// bold marks and formulas laid out as its bubble lays them out, never as the model wrote them.
TEST(HistorySheet, AnOpenedConversationReadsAsTheDrawerShowedIt)
{
    struct Case {
        const char *name;
        QString answer; // as the model wrote it
        // Raw marks that must be missing from the detail and from the row; the words between them
        // are covered by the comparison with the drawer.
        QStringList marks; // written marks the drawer does not show
    };
    const Case cases[] = {
        {"a heading, bold words and steps",
         QStringLiteral("## 解题思路\n**先看已知条件**：两条直角边是 3 和 4。\n- 第一步：写出勾股定理\n- 第二步：代入计算"),
         {QStringLiteral("## "), QStringLiteral("**")}},
        {"a formula", QStringLiteral("### 答案\n斜边是 $\\sqrt{3^{2}+4^{2}} = 5$，所以答案是 **5**。"),
         {QStringLiteral("###"), QStringLiteral("$"), QStringLiteral("\\sqrt"), QStringLiteral("**")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatMessage question;
        question.role = ChatRole::User;
        question.text = QStringLiteral("直角边 3 和 4，斜边多长？");
        ChatMessage answer;
        answer.role = ChatRole::Assistant;
        answer.text = c.answer;
        const QList<ChatMessage> talk{question, answer};
        // Filed through the archive's own title and body, so the stored form is the real one and
        // not a text written for this test.
        const HistoryItem filed = conversation(ConversationArchive::title(talk), ConversationArchive::body(talk), monday);
        SheetRig rig({filed});
        // What the drawer's bubbles showed for the same two messages.
        rig.store->chat()->setMessages(talk);
        // A transcript model on the same session gives the expected text by message id, so the
        // rule for showing an answer is not written out a second time here.
        TranscriptModel drawer;
        drawer.setSession(rig.store.get());

        rig.view.click(ViewRig::find(rig.row(filed), QStringLiteral("HistoryOpen")));
        const QString detail = rig.shown("HistoryDetailBody");
        // The distance from the start of the array is the row's index, which gives the pictures
        // the numbers 0 and 1.
        rig.view.shot(QStringLiteral("history-rendered-%1").arg(&c - cases));
        EXPECT_TRUE(detail.contains(QStringLiteral("你：") + drawer.plainText(question.id))) << detail.toStdString();
        EXPECT_TRUE(detail.contains(drawer.plainText(answer.id))) << detail.toStdString() << "\n the drawer showed:\n"
                                                                  << drawer.plainText(answer.id).toStdString();
        for (const QString &mark : c.marks)
            EXPECT_FALSE(detail.contains(mark)) << mark.toStdString() << " in\n" << detail.toStdString();
        // The row's two lines read the same way.
        const QString preview = ViewRig::find(rig.row(filed), QStringLiteral("HistoryRowBody"))->property("text").toString();
        for (const QString &mark : c.marks)
            EXPECT_FALSE(preview.contains(mark)) << mark.toStdString() << " in\n" << preview.toStdString();
    }
}
