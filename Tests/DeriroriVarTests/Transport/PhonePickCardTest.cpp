/*
 * Drives the card that lists phones to pick from, first as a plain object and then inside its QML
 * view. An adb stub offers two Android phones and a lambda adds one iPhone. A refresh returns
 * before its scan has ended, so the tests wait for the refreshed signal before they read rows,
 * caption or busy state. A choice goes through the PhonePick that card and fixture share, which
 * lets a test look at both sides and at the trace.
 */
#include "ToolStubs.h"
#include "Support/Printers.h"
#include "TransportKit.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Transport/PhonePickCard.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One model row as a plain value, so a whole list can be compared in one EXPECT_EQ.
struct Row {
    QString rowId;
    QString name;
    bool chosen = false;
    bool operator==(const Row &) const = default;
};

// Found by argument lookup when a comparison fails, so it must stay in the namespace of Row.
void PrintTo(const Row &r, std::ostream *os)
{
    *os << r.rowId.toStdString() << " / " << r.name.toStdString() << (r.chosen ? " (chosen)" : "");
}

QList<Row> rows(PhonePickCard &card)
{
    QList<Row> out;
    PhonePickRows *m = card.rows();
    // Reads through index and roles, the same way a view gets its data.
    for (int i = 0; i < m->rowCount(); ++i) {
        const QModelIndex at = m->index(i);
        out << Row{at.data(PhonePickRows::RowIdRole).toString(), at.data(PhonePickRows::NameRole).toString(),
                   at.data(PhonePickRows::ChosenRole).toBool()};
    }
    return out;
}

class PhonePickCardFixture : public ::testing::Test {
protected:
    PhonePickCardFixture()
    {
        // One reply for each question the scan is expected to ask: the listing, then the model
        // name by serial.
        stub.reply({"devices"}, "List of devices attached\nR58M\tdevice\n10.0.0.7:5555\tdevice\n");
        stub.reply({"-s", "R58M", "shell", "getprop", "ro.product.model"}, "Pixel 7\n");
        stub.reply({"-s", "10.0.0.7:5555", "shell", "getprop", "ro.product.model"}, "小米 13\n");
    }
    bool refreshed(PhonePickCard &card)
    {
        // The spy must exist before refresh() is called, or a quick scan could signal unseen.
        QSignalSpy done(&card, &PhonePickCard::refreshed);
        card.refresh();
        return runUntil([&] { return done.count() > 0; });
    }

    // The order of these members matters: stub and settings are built from env, and pick from
    // settings.
    TestEnvironment env;
    AdbStub stub{env};
    QSettings settings{env.root() + QStringLiteral("/desk.ini"), QSettings::IniFormat};
    PhonePick pick{settings};
    std::function<QStringList()> iphones = [] { return QStringList{"00008110-001A2B3C4D5E"}; };
};

} // namespace

TEST_F(PhonePickCardFixture, RowsShowEveryPhoneAndTheSavedMark)
{
    // Saved before the card exists, so the mark in the third row comes from the settings and not
    // from a click.
    settings.setValue(PhonePick::savedKey, QStringLiteral("10.0.0.7:5555"));
    PhonePickCard card(pick, iphones, stub.adb());
    // Attached before the scan so that it watches the rows arrive; a broken model rule then aborts
    // the test.
    QAbstractItemModelTester tester(card.rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(card.showsEmpty()) << "nothing scanned yet";
    ASSERT_TRUE(refreshed(card));
    // Cable phones of both kinds come before the wireless one. The iPhone has no model name to
    // show, so the end of its serial tells it apart: 00008110-001A2B3C4D5E ends in 3C4D5E.
    EXPECT_EQ(rows(card), QList<Row>({{"PhonePick-R58M", "Pixel 7 · 数据线", false},
                                      {"PhonePick-00008110-001A2B3C4D5E", "iPhone · 数据线 · …3C4D5E", false},
                                      {"PhonePick-10.0.0.7:5555", "小米 13 · 无线", true}}));
    EXPECT_FALSE(card.showsEmpty());
    EXPECT_FALSE(card.busy());
    EXPECT_EQ(card.refreshLabel(), QStringLiteral("刷新"));
}

TEST_F(PhonePickCardFixture, ChoosingARowSavesAndTracesIt)
{
    PhonePickCard card(pick, iphones, stub.adb());
    ASSERT_TRUE(refreshed(card));
    int notified = 0;
    // Added after the scan, so the count of 1 belongs to the choice alone.
    pick.addChangeListener([&] { ++notified; });
    card.choose(QStringLiteral("R58M"));
    EXPECT_EQ(card.picked(), QStringLiteral("R58M"));
    EXPECT_EQ(pick.picked(), QStringLiteral("R58M"));
    EXPECT_EQ(notified, 1);
    // The mark moves without another refresh.
    EXPECT_TRUE(rows(card).first().chosen);
    EXPECT_EQ(linesOf(env.tracePath()), QStringList{"status phone pick android R58M"});

    card.choose(QStringLiteral("00008110-001A2B3C4D5E"));
    EXPECT_EQ(linesOf(env.tracePath()).last(), QStringLiteral("status phone pick iphone 00008110-001A2B3C4D5E"));
    // Choosing the iPhone takes the mark off the first row; the pick is a single value.
    EXPECT_EQ(rows(card).at(0).chosen, false);
    EXPECT_EQ(rows(card).at(1).chosen, true);

    card.choose(QStringLiteral("gone")); // not a row: nothing happens
    EXPECT_EQ(pick.picked(), QStringLiteral("00008110-001A2B3C4D5E"));
}

TEST_F(PhonePickCardFixture, OneScanAtATimeAndNoAdbMeansAnEmptyCaption)
{
    stub.hang({"devices"});
    // The hanging listing holds the scan open until the limit of 400 ends it, which leaves time to
    // look at the busy state.
    PhonePickCard card(pick, [] { return QStringList(); }, stub.adb(400));
    QSignalSpy done(&card, &PhonePickCard::refreshed);
    card.refresh();
    EXPECT_TRUE(card.busy());
    EXPECT_EQ(card.refreshLabel(), QStringLiteral("正在找…"));
    EXPECT_FALSE(card.showsEmpty()) << "no empty caption while looking";
    // Asked while the first scan still runs, so it must be dropped and not queued: one signal and
    // one "devices" call are expected below.
    card.refresh();
    ASSERT_TRUE(runUntil([&] { return done.count() > 0; }));
    QTest::qWait(50); // a second scan, had one started, would have called adb again by now
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(stub.calls().count(QStringLiteral("devices")), 1);
    // A scan that failed counts as finished, so the empty caption may show again.
    EXPECT_TRUE(card.showsEmpty());
    EXPECT_EQ(card.refreshLabel(), QStringLiteral("刷新"));
}

void showCard(QQuickView &view, PhonePickCard &card)
{
    // Must come before setSource(), which creates the root object; the card is then there when the
    // bindings are first worked out.
    view.setInitialProperties({{"card", QVariant::fromValue(&card)}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Settings/PhonePickCardView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    // The root item follows the window's size, which the click test relies on when it resizes the
    // view.
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(460, 220);
    view.show();
}

void keepGrab(const QImage &image, const TestEnvironment &env, const QString &name)
{
    // Set this variable to a folder to collect the pictures there; without it they go to the
    // test's own root.
    const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
    image.save((keep.isEmpty() ? env.root() : keep) + u'/' + name);
}

TEST_F(PhonePickCardFixture, TheViewSaysHowToConnectWhenNoPhoneIsSeen)
{
    // Takes the place of the fixture's listing: the heading alone, with no phone under it.
    stub.reply({"devices"}, "List of devices attached\n\n");
    PhonePickCard card(pick, [] { return QStringList(); }, stub.adb());
    // Placed before showCard() because the view itself starts the scan; this test makes no call to
    // refresh().
    QSignalSpy done(&card, &PhonePickCard::refreshed);
    QQuickView view;
    showCard(view, card);
    ASSERT_TRUE(runUntil([&] { return done.count() > 0; })) << "the card scans when shown";
    QQuickItem *empty = item(view.rootObject(), QStringLiteral("PhonePickEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->property("text").toString(), QStringLiteral("没有看到手机：用数据线连上，或在安卓上打开无线调试。"));
    keepGrab(view.grabWindow(), env, QStringLiteral("phone-pick-card-empty.png"));
}

TEST_F(PhonePickCardFixture, TheViewShowsRowsAndAClickPicks)
{
    PhonePickCard card(pick, iphones, stub.adb());
    QSignalSpy done(&card, &PhonePickCard::refreshed);
    QQuickView view;
    showCard(view, card);
    ASSERT_TRUE(runUntil([&] { return done.count() > 0; })) << "the card scans when shown";
    QQuickItem *root = view.rootObject();
    auto *refresh = item(root, QStringLiteral("PhonePickRefresh"));
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->property("text").toString(), QStringLiteral("刷新"));
    EXPECT_FALSE(item(root, QStringLiteral("PhonePickEmpty"))->isVisible());
    // The signal says the scan is over, but the row items are created by the view and may come a
    // little later.
    ASSERT_TRUE(runUntil([&] { return item(root, QStringLiteral("PhonePick-R58M")) != nullptr; }));
    // The card at its own height, once the layout has taken the rows in.
    QQuickItem *last = item(root, QStringLiteral("PhonePick-10.0.0.7:5555"));
    ASSERT_NE(last, nullptr);
    // There are three rows, so a card taller than three of them has made room for the whole list.
    ASSERT_TRUE(runUntil([&] { return root->implicitHeight() > 3 * last->height(); }));
    // Rounded up, because cutting off the fraction would leave the window slightly too short for
    // the last row.
    view.resize(460, int(std::ceil(root->implicitHeight())));
    ASSERT_TRUE(runUntil([&] { return root->height() == view.height(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto shot = [&] {
        QImage image = view.grabWindow(); // lays the rows out first
        keepGrab(image, env, QStringLiteral("phone-pick-card.png"));
        return image;
    };
    const auto centre = [](QQuickItem *it) { return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)); };
    // Scene points are logical while the grabbed image holds device pixels: at a ratio of 2 the
    // point (10, 20) is pixel (20, 40). A mark that is not found gives an invalid QColor; were
    // both missing, the two colours would be equal and the last check would fail.
    const auto markColour = [&](const QImage &image, const QString &serial) {
        QQuickItem *mark = item(root, QStringLiteral("PhonePick-") + serial + QStringLiteral("-mark"));
        return mark ? image.pixelColor((centre(mark) * image.devicePixelRatio()).toPoint()) : QColor();
    };
    const QImage before = shot();
    // Comparing two marks with each other keeps the test free of any fixed colour from the theme.
    EXPECT_EQ(markColour(before, "R58M"), markColour(before, "10.0.0.7:5555")) << "nothing chosen yet";

    QTest::mouseClick(&view, Qt::LeftButton, {}, centre(item(root, QStringLiteral("PhonePick-R58M"))).toPoint());
    EXPECT_EQ(pick.picked(), QStringLiteral("R58M"));
    const QImage after = shot();
    EXPECT_NE(markColour(after, "R58M"), markColour(after, "10.0.0.7:5555")) << "the chosen mark is drawn";
}

TEST_F(PhonePickCardFixture, ACardClosedWhileItScansIsLeftAlone)
{
    stub.hang({"devices"});
    auto card = std::make_unique<PhonePickCard>(pick, [] { return QStringList(); }, stub.adb(300));
    card->refresh();
    card.reset();
    // The scan ends after the card; its result must find nobody to hand itself to.
    ASSERT_TRUE(runUntil([&] { return WaitingPool::shared().activeThreadCount() == 0; }));
    // An answer queued for this thread would be delivered here, so the test must not end before
    // it.
    QCoreApplication::processEvents();
}
