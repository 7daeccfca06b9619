/*
 * Checks which page a help topic opens, what is traced for it, and on which thread the opening
 * happens. The fixture registers a Browser object as the handler for https addresses, so
 * QDesktopServices hands the page to the test and no real browser starts. The last test passes its
 * own environment and opener instead and expects the handler to stay unused.
 */
#include "Platform/HelpWindow.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"

#include <QDesktopServices>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <thread>

#include <gtest/gtest.h>

namespace {
// Takes every https address the desk asks the desktop to open, as a browser would.
class Browser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> pages;
    QList<bool> onMainThread;
public Q_SLOTS:
    // Called by its name through Qt's meta-object system, so it must remain a slot with this name
    // and a single QUrl argument.
    void show(const QUrl &url)
    {
        pages.append(url);
        onMainThread.append(QThread::currentThread() == qApp->thread());
    }
};
}

class HelpWindowTest : public ::testing::Test {
protected:
    HelpWindowTest()
    {
        env.set("RODAZA_H5_AUTH_BASE", base);
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "show");
    }
    // The handler registration is global and outlives the fixture, so it must be taken back before
    // browser is destroyed.
    ~HelpWindowTest() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    TestEnvironment env;
    Browser browser;
    const QString base = QStringLiteral("https://help.example/h5");
};

TEST_F(HelpWindowTest, OpensTheTopicsPageInTheBrowser)
{
    // The topic is trimmed first, then encoded for the address only: " a b?c " opens "#a%20b%3Fc"
    // but is traced as "a b?c". A topic with nothing left after trimming opens /wiki/ and is
    // traced as "index".
    struct Case { const char *name; QString topic, page, traced; };
    const Case cases[] = {
        {"a topic", "phone/intro", "/wiki/#phone/intro", "phone/intro"},
        {"blanks and question marks encoded", " a b?c ", "/wiki/#a%20b%3Fc", "a b?c"},
        {"Chinese letters", "硬件/网络", "/wiki/#硬件/网络", "硬件/网络"},
        {"empty topic is the help start", "", "/wiki/", "index"},
        {"only blanks and a line break", "  \n ", "/wiki/", "index"},
        // The address drops the signs; the trace keeps the topic as passed in.
        {"leading hashes", "  ##keyboard/shortcuts ", "/wiki/#keyboard/shortcuts", "##keyboard/shortcuts"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        browser.pages.clear();
        QFile::remove(env.tracePath());
        HelpWindow::shared().open(c.topic);
        // Stops the test here if nothing was opened, because the next line reads pages[0].
        ASSERT_EQ(browser.pages.size(), 1);
        EXPECT_EQ(browser.pages[0], QUrl(base + c.page));
        EXPECT_EQ(traceLines(env), QStringList{"status help wiki " + c.traced});
    }
}

TEST_F(HelpWindowTest, ACallFromAnotherThreadOpensOnTheMainThread)
{
    std::thread caller([] { HelpWindow::shared().open(QStringLiteral("keyboard/shortcuts")); });
    // Once joined, the call has returned, yet this thread has not run its event loop since. The
    // page can therefore only arrive during qWaitFor below, which processes events.
    caller.join();
    EXPECT_TRUE(browser.pages.isEmpty()); // queued, not run on the caller's thread
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.pages.isEmpty(); }, 5000));
    EXPECT_EQ(browser.pages, QList<QUrl>{QUrl(base + "/wiki/#keyboard/shortcuts")});
    EXPECT_EQ(browser.onMainThread, QList<bool>{true});
    EXPECT_EQ(traceLines(env), QStringList{"status help wiki keyboard/shortcuts"});
}

TEST_F(HelpWindowTest, TheSessionsOpenerAndEnvironmentCanStandIn)
{
    QList<QUrl> opened;
    HelpWindow::shared().open(QString(), EnvMap{{"RODAZA_H5_AUTH_BASE", "https://other.example/"}},
                              [&](const QUrl &url) { opened.append(url); });
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://other.example/wiki/")});
    EXPECT_TRUE(browser.pages.isEmpty());
}

#include "HelpWindowTest.moc"
