/*
 * Checks how ShotSaving writes pictures, reports on the status line, asks for a file through a
 * save panel and keeps a bounded folder of frames. SavingRig swaps in panels and delays that stand
 * still until the test answers or runs them, so each step happens in a chosen order without real
 * waiting. Results are read from the files on disk, the status line, the trace and the flag for an
 * open panel.
 */
#include "ShotKit.h"

#include "Capture/FireShotBook.h"
#include "Lessons/ChatShotIO.h"
#include "Records/DeskFiles.h"
#include "Shots/ShotSaving.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A session whose shot saving answers through held panels and held timers.
struct SavingRig {
    // A clock has to go into the config before the store is opened, which is why the store is
    // built in this body and not by a member initialiser. The panels and delays are swapped in
    // afterwards, before any test can save.
    explicit SavingRig(std::optional<Clock> clock = std::nullopt)
    {
        auto config = kit.config();
        if (clock)
            config.clock = *clock;
        store = kit.open(config);
        saving = store->controller<ShotSaving>();
        saving->setPanels(panels);
        saving->setDelay(delays.delay());
    }
    [[nodiscard]] QString status() const { return store->chat()->statusLine(); }

    SessionKit kit;
    std::unique_ptr<SessionStore> store;
    ShotSaving *saving = nullptr;
    std::shared_ptr<HeldPanels> panels = std::make_shared<HeldPanels>();
    HeldDelays delays;
};

// An unreadable or missing file gives empty bytes, so comparing with non-empty expected bytes also
// proves that the file exists.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One red pixel; the desk cannot write GIF itself.
const QByteArray redGif = QByteArray::fromHex(
    "47494638396101000100800000ff000000000021f90400000000002c00000000010001000002024401003b");

}

TEST(ShotSaving, SentPicturesAreWrittenAsTheyAreAndOthersAsPng)
{
    const QImage picture = questionPage(120, 80);
    const QByteArray jpeg = jpegOf(picture);
    const QByteArray png = encoded(picture, "PNG");
    struct Case {
        const char *name;
        QByteArray bytes;
        QString file;
        bool written;
    };
    // JPEG and PNG bytes are kept as they came, while the GIF is decoded and written anew as PNG.
    // The last two rows cannot be decoded and must leave no file behind.
    const Case cases[] = {
        {"jpeg byte for byte", jpeg, QStringLiteral("a.jpg"), true},
        {"png byte for byte", png, QStringLiteral("b.png"), true},
        {"gif becomes png", redGif, QStringLiteral("c.png"), true},
        {"no picture at all", QByteArray("not a picture"), QStringLiteral("d.png"), false},
        {"empty", QByteArray(), QStringLiteral("e.png"), false},
    };
    SavingRig rig;
    // Nothing in this test makes the folder, so the first write has to create it.
    const QString folder = rig.kit.env.root() + QStringLiteral("/saved");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + u'/' + c.file;
        EXPECT_EQ(rig.saving->writeShot(c.bytes, path), c.written);
        EXPECT_EQ(QFileInfo::exists(path), c.written);
        // The success line names only the file, without its folder.
        EXPECT_EQ(rig.status(), c.written ? QStringLiteral("已保存原图 ") + c.file : ChatShotIO::writeFailedLine);
    }
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/a.jpg")), jpeg);
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/b.png")), png);
    const QByteArray madePng = fileBytes(folder + QStringLiteral("/c.png"));
    EXPECT_EQ(ChatShotIO::kind(madePng), ChatShotIO::Kind::Png);
    const QImage back = QImage::fromData(madePng);
    // The size is asserted first because the next line reads the pixel at 0,0. PNG is lossless, so
    // the red must come back exactly.
    ASSERT_EQ(back.size(), QSize(1, 1));
    EXPECT_EQ(QColor(back.pixel(0, 0)), QColor(Qt::red));
}

TEST(ShotSaving, AWriteThatCannotHappenSaysSoAndLeavesNoFile)
{
    SavingRig rig;
    // A plain file where the folder should be.
    const QString blocker = rig.kit.env.writeFile(QStringLiteral("blocker"), "x");
    // The parent of this path is a plain file, so no folder can be made there. The write has to
    // fail with the usual line and leave the blocking file's content alone.
    EXPECT_FALSE(rig.saving->writeShot(jpegOf(questionPage(60, 40)), blocker + QStringLiteral("/shot.jpg")));
    EXPECT_EQ(rig.status(), ChatShotIO::writeFailedLine);
    EXPECT_EQ(fileBytes(blocker), QByteArray("x"));
}

TEST(ShotSaving, AFlashGivesTheLineBackOnlyWhileItStillOwnsIt)
{
    SavingRig rig;
    rig.store->chat()->setStatusLine(QStringLiteral("解答中"));
    // Each flash remembers the line it replaces and schedules its own return: the first remembers
    // 解答中, the second 第一条. Two delays are therefore waiting.
    rig.saving->flashShotStatus(QStringLiteral("第一条"));
    rig.saving->flashShotStatus(QStringLiteral("第二条"));
    ASSERT_EQ(rig.delays.calls.size(), 2);
    EXPECT_EQ(rig.delays.calls[0].delay, std::chrono::milliseconds(2000));
    rig.delays.runNext(); // the first flash finds a newer one
    EXPECT_EQ(rig.status(), QStringLiteral("第二条"));
    // The second flash still owns the line, so it puts back what it remembered. That is 第一条 and
    // not 解答中, since the first flash had already given up.
    rig.delays.runNext(); // the line before the second flash was the first flash
    EXPECT_EQ(rig.status(), QStringLiteral("第一条"));

    rig.saving->flashShotStatus(QStringLiteral("第三条"));
    // Another writer takes the line while the flash is pending. When its delay runs, the flash
    // finds text that is not its own and leaves it.
    rig.store->chat()->setStatusLine(QStringLiteral("框好了，已发送"));
    rig.delays.runNext();
    EXPECT_EQ(rig.status(), QStringLiteral("框好了，已发送"));
}

TEST(ShotSaving, OneSavePanelAtATimeNamedForItsKind)
{
    SavingRig rig;
    const QByteArray png = encoded(questionPage(80, 60), "PNG");
    rig.saving->presentShotSave(png);
    rig.saving->presentShotSave(png); // ignored: one panel is up
    ASSERT_EQ(rig.panels->shown.size(), 1);
    // Refers to the entry that answer() removes, so it may be read only until the panel is
    // answered.
    const FilePanels::Request &request = rig.panels->shown.first().request;
    EXPECT_TRUE(rig.panels->shown.first().save);
    EXPECT_EQ(request.title, QStringLiteral("保存原图"));
    EXPECT_EQ(request.button, QStringLiteral("保存"));
    // The clock is the real one here, so the name is checked by shape: eight digits, six digits
    // and an ending that fits the PNG bytes. The anchors rule out anything around it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^zu题目-\\d{8}-\\d{6}\\.png$")).match(request.suggestedName).hasMatch())
        << request.suggestedName.toStdString();
    EXPECT_EQ(request.patterns, QStringList{QStringLiteral("*.png")});

    rig.panels->answer(std::nullopt);
    EXPECT_EQ(rig.status(), ChatShotIO::cancelLine);
    EXPECT_FALSE(rig.store->asks().shotSaveOpen);

    const QByteArray jpeg = jpegOf(questionPage(80, 60));
    // Shows that the cancel released the panel. The same call now suggests .jpg, because the
    // ending follows the kind of the bytes.
    rig.saving->presentShotSave(jpeg);
    ASSERT_EQ(rig.panels->shown.size(), 1);
    EXPECT_TRUE(rig.panels->shown.first().request.suggestedName.endsWith(QStringLiteral(".jpg")));
    const QString path = rig.kit.env.root() + QStringLiteral("/题目.jpg");
    // The bytes go to the path that was chosen, whatever name was suggested, and the status uses
    // the chosen name.
    rig.panels->answer(path);
    EXPECT_EQ(fileBytes(path), jpeg);
    EXPECT_EQ(rig.status(), QStringLiteral("已保存原图 题目.jpg"));
    EXPECT_FALSE(rig.store->asks().shotSaveOpen);
}

TEST(ShotSaving, APanelThatNeverCameIsNotCalledACancel)
{
    SavingRig rig;
    rig.saving->presentShotSave(encoded(questionPage(80, 60), "PNG"));
    ASSERT_EQ(rig.panels->shown.size(), 1);
    // The answer says the panel never appeared. It needs its own line, because nobody cancelled
    // anything, and the open flag must drop or later saves would be ignored.
    rig.panels->answer(FilePanels::Answer::notShown());
    EXPECT_EQ(rig.status(), ShotSaving::panelFailedLine);
    EXPECT_NE(rig.status(), ChatShotIO::cancelLine);
    EXPECT_TRUE(traceLines(rig.kit.env).contains(QStringLiteral("status shot save panel fail")));
    EXPECT_FALSE(rig.store->asks().shotSaveOpen) << "a new save can open a panel";
    rig.saving->presentShotSave(encoded(questionPage(80, 60), "PNG"));
    EXPECT_EQ(rig.panels->shown.size(), 1);
}

TEST(ShotSaving, KeptFramesGoToTheirFolderAndOnlyTheNewestFortyStay)
{
    // Every reading of the wall clock is one second later, so each kept frame has its own name.
    auto tick = std::make_shared<qint64>(0);
    // Only the wall reading is replaced; the rest stays the system clock.
    Clock clock = Clock::system();
    // The counter goes up after use: the first reading is 08:00:00, the next 08:00:01. Copies of
    // the clock share it through the pointer, so no time is handed out twice.
    clock.wall = [tick] {
        return QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).addSecs((*tick)++);
    };
    SavingRig rig(clock);
    // No frame has been set yet, so there is nothing to store and no name comes back.
    EXPECT_EQ(rig.saving->storeShot(FireShotBook::shotFolder, QStringLiteral("air")), std::nullopt);

    rig.store->link()->setFrame(questionPage(320, 200));
    const QString folder = DeskFiles::shotDirectory(rig.kit.root(), FireShotBook::shotFolder);
    QStringList names;
    // Five more than the limit: after 45 frames the first five must be gone and the last forty
    // remain, which is names.mid(5) below.
    for (int i = 0; i < 45; ++i) {
        const std::optional<QString> name = rig.saving->storeShot(FireShotBook::shotFolder, QStringLiteral("air"));
        ASSERT_TRUE(name.has_value());
        names.append(*name);
    }
    // Sorting by name gives the order of storing only because the names grow with the clock. Names
    // that did not would break this comparison.
    const QStringList kept = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(kept, names.mid(5));
    const QByteArray last = fileBytes(folder + u'/' + names.last());
    EXPECT_EQ(QImage::fromData(last, "JPEG").size(), QSize(320, 200));
    EXPECT_TRUE(traceLines(rig.kit.env)
                    .contains(QStringLiteral("status shot FireShots %1 bytes=%2").arg(names.last()).arg(last.size())));

    // A frame is present now, so it is the folder name, which climbs out with .., that makes this
    // call store nothing.
    EXPECT_EQ(rig.saving->storeShot(QStringLiteral("../elsewhere"), QStringLiteral("air")), std::nullopt);
}
