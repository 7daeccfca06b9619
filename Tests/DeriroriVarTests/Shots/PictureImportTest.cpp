/*
 * Drives PictureImport through drops, raw bytes and the open panel, then reads the outcome back
 * from the session's stores and its trace. ImportRig starts each of its tests from a known picture
 * with one box, so a failed import shows as unchanged state and a good one as a new frame size.
 * Drops are awaited with settled() before their results are checked, while direct imports and
 * panel answers are checked straight away. The rig collects solve prompts in a list in place of
 * solving; the last test leaves that hook alone and watches the session's own solving.
 */
#include "ShotKit.h"

#include "Capture/PictureImport.h"
#include "Dialog/ImportImageRules.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A session with one box on a sample picture, whose imports are solved into a list.
struct ImportRig {
    // The member initialisers below have already opened the store and found the controller when
    // this body runs. It lays down the state that failed imports are compared with: a 640x480
    // frame, one box, a paper quad and an idle status line.
    ImportRig()
    {
        import->setPanels(panels);
        import->setSolve([this](const QString &prompt) { solved.append(prompt); });
        // No import made through this rig is 640x480, so the frame size alone tells the old
        // picture from a new one. The width and height are stored apart from the frame and have to
        // be set to match it.
        store->link()->setFrame(blankPage(640, 480));
        store->link()->setFrameWidth(640);
        store->link()->setFrameHeight(480);
        store->hands()->setBoxes({QuestionBox::make(QRectF(0.1, 0.1, 0.3, 0.2), QStringLiteral("mouse"))});
        // A default quad is enough, since the tests only ask whether one is present: a good import
        // clears it, a failed one keeps it.
        store->hands()->setPaperQuad(PaperQuad{});
        store->chat()->setStatusLine(QStringLiteral("空闲"));
    }
    // A picture file in the test's own folder.
    QString file(const QString &name, const QByteArray &bytes) const
    {
        return kit.env.writeFile(QStringLiteral("pictures/") + name, bytes);
    }
    // Searches the whole trace, so a line left by an earlier step of the same rig also counts. A
    // test that expects the same line twice has to remove the trace in between.
    [[nodiscard]] bool traced(const QString &line) const { return traceLines(kit.env).contains(line); }
    // Waits for the import's own trace line (or, for a drop without one, the status line).
    bool settled(const QString &line)
    {
        // An empty line means the case has no trace line to wait for; the open-failed status ends
        // the wait instead. False means neither came in time.
        return runUntil([&] { return line.isEmpty() ? status() == ImportImageRules::openFailed : traced(line); });
    }
    [[nodiscard]] QString status() const { return store->chat()->statusLine(); }
    // Without a frame this gives the size of a null image, 0x0, so a lost picture fails the
    // comparison and no empty optional is read.
    [[nodiscard]] QSize frameSize() const { return store->link()->frame().value_or(QImage()).size(); }

    // The order of these members matters: the kit opens the store, and the store hands out the
    // controller. Destruction runs in reverse, so the store is gone before the kit it was opened
    // from.
    SessionKit kit;
    std::unique_ptr<SessionStore> store = kit.open();
    PictureImport *import = store->controller<PictureImport>();
    std::shared_ptr<HeldPanels> panels = std::make_shared<HeldPanels>();
    QStringList solved;
};

// The caller owns the returned data; the tests put it in a unique_ptr at once.
QMimeData *dropOf(const QList<QUrl> &urls, const QString &text = {})
{
    auto *data = new QMimeData;
    // Only the formats that were given are set. A drop made from text alone therefore has no URL
    // list at all, which is what makes the import look at the text.
    if (!urls.isEmpty())
        data->setUrls(urls);
    if (!text.isEmpty())
        data->setText(text);
    return data;
}

}

TEST(PictureImport, DroppedPictureFilesOfEveryKindBecomeTheQuestion)
{
    const QImage page = questionPage(420, 300);
    struct Case {
        const char *name;
        QString file;
        QByteArray bytes;
        QString line; // the trace line of the outcome
    };
    const QString ok = QStringLiteral("status import_image ok 420x300");
    // A single pixel is valid PNG data, yet the import is expected to fail. Its byte count goes
    // into the expected line from the real encoding, as that length depends on the encoder.
    const QByteArray onePixel = encoded(QImage(1, 1, QImage::Format_RGB32), "PNG");
    // The heic and gif rows carry JPEG and PNG bytes, so only the file name can cause their
    // refusal. The wrong.jpg row shows the other side: once the extension is accepted, the content
    // decides how the file is decoded.
    const Case cases[] = {
        {"png", QStringLiteral("q.png"), encoded(page, "PNG"), ok},
        {"jpeg", QStringLiteral("q.jpeg"), encoded(page, "JPEG"), ok},
        {"jpg in capitals", QStringLiteral("Q.JPG"), encoded(page, "JPEG"), ok},
        {"bmp", QStringLiteral("q.bmp"), encoded(page, "BMP"), ok},
        {"webp", QStringLiteral("q.webp"), encoded(page, "WEBP"), ok},
        {"a png named jpg still decodes", QStringLiteral("wrong.jpg"), encoded(page, "PNG"), ok},
        {"heic is not taken", QStringLiteral("q.heic"), encoded(page, "JPEG"), QStringLiteral("status import_image reject ext")},
        {"gif is not taken", QStringLiteral("q.gif"), encoded(page, "PNG"), QStringLiteral("status import_image reject ext")},
        {"one pixel", QStringLiteral("dot.png"), onePixel, QStringLiteral("status import_image fail bytes=%1").arg(onePixel.size())},
        {"no picture inside", QStringLiteral("text.png"), QByteArray("hello"), QStringLiteral("status import_image fail bytes=5")},
        {"empty file", QStringLiteral("empty.png"), QByteArray(), QStringLiteral("status import_image empty")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the table itself. A page that could not be encoded would leave an ok row with no
        // bytes, and the test would otherwise blame the import for it.
        ASSERT_FALSE(c.bytes.isEmpty() && c.line == ok);
        // A new rig for each row keeps the trace, boxes and solved prompts of one case out of the
        // next.
        ImportRig rig;
        const QString path = rig.file(c.file, c.bytes);
        std::unique_ptr<QMimeData> drop(dropOf({QUrl::fromLocalFile(path)}));
        // True means the drop was taken on, not that it worked: the refused extensions and the
        // empty file return it too. The real outcome comes later through the trace.
        EXPECT_TRUE(rig.import->importDropped(*drop));
        ASSERT_TRUE(rig.settled(c.line));
        const bool imported = c.line == ok;
        // A good import asks for exactly one solve with the fixed prompt, a failed one for none.
        EXPECT_EQ(rig.solved, imported ? QStringList{ImportImageRules::solvePrompt} : QStringList());
        EXPECT_EQ(rig.store->link()->staticImportActive(), imported);
        // A failed import leaves the picture and its boxes as they were.
        EXPECT_EQ(rig.frameSize(), imported ? QSize(420, 300) : QSize(640, 480));
        EXPECT_EQ(rig.store->hands()->boxes().isEmpty(), imported);
        EXPECT_EQ(rig.store->hands()->paperQuad().has_value(), !imported);
        if (!imported)
            EXPECT_EQ(rig.status(), ImportImageRules::openFailed);
    }
}

TEST(PictureImport, AnImportReplacesThePictureAndItsState)
{
    ImportRig rig;
    // These calls give each piece of state a value that the import must undo, so the checks below
    // cannot pass on defaults.
    rig.store->hands()->setDraft(QRectF(0.2, 0.2, 0.1, 0.1));
    rig.store->hands()->setDrawHidesBoxes(true);
    rig.store->picture().mouseDrag = true;
    rig.store->hands()->setHandCount(2);
    rig.store->link()->setLatencyMs(80);
    // Takes encoded bytes directly and is finished when it returns, so no wait is needed before
    // the checks.
    rig.import->importImage(encoded(questionPage(500, 250), "PNG"));
    EXPECT_TRUE(rig.store->link()->staticImportActive());
    EXPECT_TRUE(rig.store->link()->usingSample()); // no phone picture is open
    EXPECT_EQ(rig.frameSize(), QSize(500, 250));
    EXPECT_EQ(rig.store->link()->frameWidth(), 500);
    // Asserted, because the next line reads through the optional.
    ASSERT_TRUE(rig.store->picture().staticImportFrame.has_value());
    EXPECT_EQ(rig.store->picture().staticImportFrame->size(), QSize(500, 250));
    EXPECT_TRUE(rig.store->hands()->boxes().isEmpty());
    EXPECT_FALSE(rig.store->hands()->draft().has_value());
    EXPECT_FALSE(rig.store->hands()->drawHidesBoxes());
    EXPECT_FALSE(rig.store->picture().mouseDrag);
    EXPECT_EQ(rig.store->hands()->handCount(), 0);
    EXPECT_EQ(rig.store->link()->latencyMs(), 0);
    EXPECT_TRUE(rig.store->engine().usesPCBox());
    EXPECT_EQ(rig.solved, QStringList{ImportImageRules::solvePrompt});
}

TEST(PictureImport, DropsNameTheirFileByUrlOrPathText)
{
    struct Case {
        const char *name;
        // A function and not ready data, because the paths exist only after the row's own rig has
        // written its files.
        std::function<QMimeData *(const QString &first, const QString &second)> drop;
        bool taken = true;
        bool imported = true;
    };
    // The path text row ends in a newline, so surrounding whitespace must not spoil the path. The
    // last two rows are the only ones expected to be turned down by importDropped itself.
    const Case cases[] = {
        {"a file url", [](const QString &a, const QString &) { return dropOf({QUrl::fromLocalFile(a)}); }},
        {"path text", [](const QString &a, const QString &) { return dropOf({}, a + QStringLiteral("\n")); }},
        {"file: text", [](const QString &a, const QString &) { return dropOf({}, QUrl::fromLocalFile(a).toString()); }},
        {"two files: the first", [](const QString &a, const QString &b) {
             return dropOf({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
         }},
        {"a web address is never fetched", [](const QString &, const QString &) {
             return dropOf({QUrl(QStringLiteral("http://127.0.0.1:9/q.png"))});
         }, false, false},
        {"a word that names no file", [](const QString &, const QString &) { return dropOf({}, QStringLiteral("q.png")); },
         false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportRig rig;
        // The two files differ in size, 300x200 against 200x100, so the frame size shows which one
        // was used. The Chinese name also has to survive the trip through a percent-encoded URL.
        const QString first = rig.file(QStringLiteral("第一题.png"), encoded(questionPage(300, 200), "PNG"));
        const QString second = rig.file(QStringLiteral("second.png"), encoded(questionPage(200, 100), "PNG"));
        std::unique_ptr<QMimeData> drop(c.drop(first, second));
        EXPECT_EQ(rig.import->importDropped(*drop), c.taken);
        if (c.imported) {
            ASSERT_TRUE(rig.settled(QStringLiteral("status import_image ok 300x200")));
            EXPECT_EQ(rig.frameSize(), QSize(300, 200));
        } else {
            // Nothing announces an import that does not happen. The condition never holds, so this
            // just keeps events running for a short while, giving a mistaken import time to change
            // the frame.
            runUntil([] { return false; }, 50);
            EXPECT_EQ(rig.frameSize(), QSize(640, 480));
        }
    }
}

TEST(PictureImport, PictureBytesInADropAreTheFallback)
{
    const QByteArray png = encoded(questionPage(260, 180), "PNG");
    struct Case {
        const char *name;
        DropProvider provider;
        bool imported;
    };
    // A name without a folder cannot be opened from here, so the PNG bytes offered beside it have
    // to supply the picture.
    DropProvider bareName;
    bareName.fileItem = QStringLiteral("scan.png");
    bareName.pictures.insert(QStringLiteral("image/png"), png);
    DropProvider onlyBytes;
    onlyBytes.pictures.insert(QStringLiteral("image/webp"), encoded(questionPage(260, 180), "WEBP"));
    // This one and the bare name below it offer nothing that can be decoded. The loop passes
    // settled() an empty line for them and so waits for the status.
    DropProvider emptyBytes;
    emptyBytes.pictures.insert(QStringLiteral("image/jpeg"), QByteArray());
    DropProvider nameOnly;
    nameOnly.fileItem = QStringLiteral("scan.png");
    const Case cases[] = {
        {"a bare file name falls back to the bytes", bareName, true},
        {"bytes alone", onlyBytes, true},
        {"empty bytes", emptyBytes, false},
        {"a bare name and no bytes", nameOnly, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportRig rig;
        // Any provider in the list is enough for the drop to be taken, even one whose bytes turn
        // out empty; only the empty list further down is refused.
        EXPECT_TRUE(rig.import->importDropped(QList<DropProvider>{c.provider}));
        ASSERT_TRUE(rig.settled(c.imported ? QStringLiteral("status import_image ok 260x180") : QString()));
        EXPECT_EQ(rig.frameSize(), c.imported ? QSize(260, 180) : QSize(640, 480));
    }

    ImportRig rig;
    EXPECT_FALSE(rig.import->importDropped(QList<DropProvider>{}));
    std::unique_ptr<QMimeData> picture(new QMimeData);
    // The drop holds an image object, with neither a file nor a URL, and still has to be imported.
    picture->setImageData(questionPage(210, 140));
    EXPECT_TRUE(rig.import->importDropped(*picture));
    ASSERT_TRUE(rig.settled(QStringLiteral("status import_image ok 210x140")));
}

TEST(PictureImport, AFileThatCannotBeReadIsRefusedWithoutWaitingOnIt)
{
    ImportRig rig;
    // A pipe named like a picture would block a plain read forever.
    const QString pipe = rig.kit.env.root() + QStringLiteral("/pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString missing = rig.kit.env.root() + QStringLiteral("/gone.png");
    for (const QString &path : {pipe, missing}) {
        SCOPED_TRACE(path.toStdString());
        std::unique_ptr<QMimeData> drop(dropOf({QUrl::fromLocalFile(path)}));
        // Both paths expect the same trace line in one rig. Without removing the trace, the
        // missing file's wait would end at once on the pipe's line.
        QFile::remove(rig.kit.env.tracePath());
        EXPECT_TRUE(rig.import->importDropped(*drop));
        ASSERT_TRUE(rig.settled(QStringLiteral("status import_image read fail")));
        EXPECT_EQ(rig.status(), ImportImageRules::openFailed);
        EXPECT_EQ(rig.frameSize(), QSize(640, 480));
    }
}

TEST(PictureImport, TheOpenPanelIsUpOnceAndImportsWhatIsChosen)
{
    ImportRig rig;
    rig.import->openImportPanel();
    rig.import->openImportPanel(); // already up
    ASSERT_EQ(rig.panels->shown.size(), 1);
    // This reference points into the list of shown panels, and answer() takes that entry out, so
    // all checks on the request come before the first answer.
    const FilePanels::Request &request = rig.panels->shown.first().request;
    EXPECT_EQ(request.title, QStringLiteral("选择题目图片"));
    EXPECT_EQ(request.button, QStringLiteral("打开"));
    EXPECT_TRUE(request.patterns.contains(QStringLiteral("*.webp")));
    EXPECT_TRUE(request.patterns.contains(QStringLiteral("*.JPG")));
    EXPECT_TRUE(rig.store->start().importPanelOpen);

    // A cancel lowers the open flag and leaves the status line as it was.
    rig.panels->answer(std::nullopt);
    EXPECT_FALSE(rig.store->start().importPanelOpen);
    EXPECT_EQ(rig.status(), QStringLiteral("空闲"));

    // Opening again works only because the cancel cleared the flag; otherwise there would be no
    // panel to answer.
    rig.import->openImportPanel();
    // A file chosen in the panel meets the same extension rule as a dropped one. The outcome is
    // already traced when answer() returns.
    rig.panels->answer(rig.file(QStringLiteral("q.heic"), encoded(questionPage(100, 80), "JPEG")));
    EXPECT_TRUE(rig.traced(QStringLiteral("status import_image reject ext")));
    EXPECT_EQ(rig.status(), ImportImageRules::openFailed);

    rig.import->openImportPanel();
    rig.panels->answer(rig.file(QStringLiteral("q.bmp"), encoded(questionPage(100, 80), "BMP")));
    EXPECT_TRUE(rig.traced(QStringLiteral("status import_image ok 100x80")));
    EXPECT_EQ(rig.frameSize(), QSize(100, 80));
    EXPECT_FALSE(rig.store->start().importPanelOpen);
}

TEST(PictureImport, AnOpenPanelThatNeverCameSaysSo)
{
    ImportRig rig;
    rig.import->openImportPanel();
    ASSERT_EQ(rig.panels->shown.size(), 1);
    // A panel that could not be shown must not pass for a cancel, which would leave the status
    // silent: it gets its own status and trace line.
    rig.panels->answer(FilePanels::Answer::notShown());
    EXPECT_EQ(rig.status(), PictureImport::panelFailed);
    EXPECT_TRUE(rig.traced(QStringLiteral("status import_image panel fail")));
    EXPECT_FALSE(rig.store->start().importPanelOpen);
    EXPECT_EQ(rig.frameSize(), QSize(640, 480)) << "the picture stays";
    EXPECT_TRUE(rig.solved.isEmpty());
}

TEST(PictureImportInTheDesk, AnImportedPictureIsSolvedByTheSessionsBoxSolving)
{
    SessionKit kit;
    // No solve hook is set here, so the import runs with whatever the session itself wired up.
    const std::unique_ptr<SessionStore> store = kit.open();
    auto *import = store->controller<PictureImport>();
    ASSERT_NE(import, nullptr);
    import->importImage(encoded(blankPage(640, 480), "PNG"));
    // The trace line carries the prompt, which shows both that solving began and what it was
    // asked.
    const QString solving = QStringLiteral("status import_solve prompt=") + ImportImageRules::solvePrompt;
    ASSERT_TRUE(runUntil([&] { return traceLines(kit.env).contains(solving); })) << traceLines(kit.env).join(u'\n').toStdString();
}
