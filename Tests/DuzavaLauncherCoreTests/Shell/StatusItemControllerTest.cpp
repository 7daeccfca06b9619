/*
 * Tests the tray menu, the autostart entry and the tray picture of the launcher. The rig supplies
 * an agent with its own home folder and a stub in place of the desk. Each menu test makes the
 * agent, builds the controller on it and calls install before looking at anything. Status texts
 * arrive later through the event queue and are waited for, while the check mark and the config
 * file are read straight after the call. The picture is judged by its pixels.
 */
#include "DeskShell/DesktopEntry.h"
#include "Shell/Autostart.h"
#include "Shell/StatusItemController.h"
#include "Support/LauncherRig.h"
#include "Support/MenuTitles.h"
#include "Support/Printers.h"

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

struct StatusItemControllerTest : ::testing::Test {
    LauncherRig rig;
    // Initialised from rig, so it has to stay declared after it.
    QString program = rig.env.root() + "/bin/DuzavaLauncher";
};

TEST_F(StatusItemControllerTest, TheMenuShowsTheStatusAndTheToggleFollowsTheFile)
{
    rig.configure(true);
    LauncherAgent &agent = rig.makeAgent();
    StatusItemController item(agent);
    item.install(program);
    ASSERT_NE(item.menu(), nullptr);
    EXPECT_EQ(menuTitles(*item.menu()),
              QStringList({"未启动", "—", "打开voze", "手机连接时自动打开", "—", "退出开机助手"}));
    // The status line only informs, so it cannot be chosen.
    EXPECT_FALSE(item.statusMenuItem()->isEnabled());
    EXPECT_TRUE(item.autoMenuItem()->isChecked());

    // The new setting is already on disk when toggleAuto returns, as the load below reads it
    // without waiting. Only the status text lags behind.
    item.toggleAuto();
    EXPECT_FALSE(item.autoMenuItem()->isChecked()) << "flips at once";
    EXPECT_FALSE(LauncherConfig::load(LauncherConfig::configURL()).enabled);
    // The status arrives through the main thread's queue.
    ASSERT_TRUE(runUntil([&] { return item.statusMenuItem()->text().startsWith("自动打开：关"); }));

    item.toggleAuto();
    EXPECT_TRUE(LauncherConfig::load(LauncherConfig::configURL()).enabled);
    ASSERT_TRUE(runUntil([&] { return item.statusMenuItem()->text().startsWith("自动打开：开"); }));
    EXPECT_TRUE(item.autoMenuItem()->isChecked());
}

TEST_F(StatusItemControllerTest, OpenDeskOpensItByHandAndSaysSo)
{
    rig.configure(true);
    LauncherAgent &agent = rig.makeAgent();
    StatusItemController item(agent);
    item.install(program);
    item.openDesk();
    // The start has to be seen before the recorded arguments are read, or the list could still be
    // empty.
    ASSERT_TRUE(rig.stub.waitUntilRunning(true));
    EXPECT_EQ(rig.stub.starts(), QStringList{"--stub"}) << "no --auto: the user asked";
    ASSERT_TRUE(runUntil([&] { return item.statusMenuItem()->text() == "已打开voze"; }));
}

TEST_F(StatusItemControllerTest, AStandaloneLauncherWritesItsAutostartEntry)
{
    rig.makeAgent();
    StatusItemController item(*rig.agent);
    item.install(program);
    QFile entry(Autostart::entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_EQ(entry.fileName(), rig.env.home() + "/.config/autostart/com.tamrel.duzava.launcher.desktop");
    const QByteArray text = entry.readAll();
    // The path stands in double quotes, so a blank in it would not split the command.
    EXPECT_TRUE(text.contains("Exec=\"" + program.toUtf8() + "\"\n")) << text.constData();
    EXPECT_TRUE(text.contains("Type=Application\n"));
    EXPECT_TRUE(LauncherRig::log().contains("autostart entry written " + Autostart::entryPath()));
}

TEST_F(StatusItemControllerTest, AnEmbeddedLauncherLeavesTheAutostartToTheDesk)
{
    rig.makeAgent();
    StatusItemController item(*rig.agent);
    // The path given to install is the only difference from the test before, so it alone decides
    // that no entry is written.
    item.install("/usr/libexec/zizivizo/DuzavaLauncher");
    EXPECT_FALSE(QFile::exists(Autostart::entryPath()));
    EXPECT_TRUE(LauncherRig::log().contains("embedded helper; desk owns the autostart entry"));
}

// What share of the tray picture stands apart from a tray of the given colour.
double standsOut(const QPixmap &picture, const QColor &tray)
{
    // This format has no alpha, so the picture is blended onto the tray colour. Transparent pixels
    // take the tray's colour and count as not apart.
    QImage shown(picture.size(), QImage::Format_RGB32);
    shown.fill(tray);
    // The painter is a temporary and ends with this statement, so the drawing is finished before
    // the pixels are read.
    QPainter(&shown).drawPixmap(0, 0, picture);
    int apart = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            apart += std::abs(qGray(shown.pixel(x, y)) - qGray(tray.rgb())) > 60 ? 1 : 0;
    // The cast comes before the division; with whole numbers the share would be 0 for nearly every
    // picture.
    return double(apart) / (shown.width() * shown.height());
}

TEST_F(StatusItemControllerTest, TheTrayPictureShowsOnLightAndDarkTrays)
{
    const QPixmap picture = StatusItemController::trayPicture(44);
    ASSERT_EQ(picture.size(), QSize(44, 44));
    struct Case {
        const char *name;
        QColor tray;
    };
    // With a distance of more than 60 grey levels, white (255) needs pixels below 195, light grey
    // (235) below 175, dark grey (48) above 108 and black above 60. A flat grey from 109 to 174
    // would stand apart from all four.
    const Case cases[] = {{"white", Qt::white}, {"light grey", QColor(235, 235, 235)},
                          {"dark grey", QColor(48, 48, 48)}, {"black", Qt::black}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 0.4 of 44 x 44 = 1936 pixels means at least 775 must stand apart.
        EXPECT_GT(standsOut(picture, c.tray), 0.4);
    }
    // The letters stand apart from their own badge too.
    const QImage image = picture.toImage();
    // A point near the left edge of the middle row serves as the badge colour. It must stay on the
    // badge and off the letters, as the row is compared against it.
    const QColor badge = image.pixelColor(6, 22);
    int letters = 0;
    for (int x = 0; x < 44; ++x)
        letters += std::abs(qGray(image.pixel(x, 22)) - qGray(badge.rgb())) > 80 ? 1 : 0;
    EXPECT_GT(letters, 4);
}

TEST(Autostart, AProgramPathWithBlanksAndQuotesRunsAsOneArgument)
{
    // Quotes and the dollar sign have a meaning inside a quoted Exec value, so they need escaping.
    // Reading the text back with the desktop entry parser must give the very same path as a single
    // argument, with $HOME not expanded.
    const QString path = "/opt/my \"apps\"/$HOME/Duzava";
    const QByteArray text = Autostart::entryText(path);
    const auto entry = DesktopEntry::parse(QString::fromUtf8(text), "/x.desktop");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->arguments(), QStringList{path});
}

} // namespace
