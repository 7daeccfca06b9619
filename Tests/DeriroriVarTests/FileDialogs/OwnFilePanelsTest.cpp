/*
 * Opens the file panels behind FilePanels and plays the pupil's part in them, checking both what
 * the panel shows and what comes back. Each test passes a request and a callback that fills an
 * optional answer, waits until deskPanel() finds the panel on screen, acts on it and then waits
 * for the answer. The callbacks hold the test's locals by reference, so a test sees its answer
 * arrive before it ends. One test reaches the same panel through portalOr() on a bus of its own,
 * and the last one reads the panel after Qt's Chinese texts are installed.
 */
#include "DeskPanel.h"
#include "Platform/FilePanels.h"
#include "Platform/QtChinese.h"
#include "Support/PictureRequest.h"
#include "Support/PrivateBus.h"
#include "Support/RunTask.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The condition stores the pointer it tests, so the panel returned is the one that ended the wait.
// If the wait runs out the pointer is still null, which is why runUntil's own result is dropped
// and callers assert on the panel.
QFileDialog *waitForPanel()
{
    QFileDialog *panel = nullptr;
    runUntil([&] { return (panel = deskPanel()) != nullptr; });
    return panel;
}

// Types the name into the panel's file name line and presses Enter, as the pupil would.
void typeAndEnter(QFileDialog *panel, const QString &name)
{
    // The field is found by the object name Qt gives it inside its own dialog; a native dialog
    // would have no such child.
    auto *line = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    // A failed ASSERT leaves only this helper, not the test that called it; that test then fails
    // at its wait for the answer.
    ASSERT_NE(line, nullptr);
    line->setText(name); // the test's keys carry no Chinese
    QTest::keyClick(line, Qt::Key_Return);
}

}

TEST(OwnFilePanels, TheOpenPanelOffersPicturesAndAnswersWithTheChosenFile)
{
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("题目.png"));
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The hex escape ends at P, which is no hex digit, so four bytes are written. That is no
    // complete picture, but the panel's filter goes by the file's name.
    file.write("\x89PNG");
    file.close();

    // Empty means not answered yet, which a default Answer could not tell apart from a real one.
    std::optional<FilePanels::Answer> answer;
    FilePanels::own()->open(pictureRequest(), [&](const FilePanels::Answer &given) { answer = given; });
    QFileDialog *panel = waitForPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("选择题目图片"));
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("打开"));
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(panel->nameFilters(), QStringList{QStringLiteral("图片 (*.png *.JPG)")});
    EXPECT_EQ(panel->windowModality(), Qt::ApplicationModal);
    // open() has returned and the panel is up, yet nothing may have been answered: the answer
    // belongs to the pupil's choice, not to the showing.
    EXPECT_FALSE(answer.has_value());

    // The folder is set before the name is typed, so the bare name is looked up there and the
    // answer can be compared with the full path.
    panel->setDirectory(folder.path());
    typeAndEnter(panel, QStringLiteral("题目.png"));
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->kind, FilePanels::Answer::Kind::Chosen);
    EXPECT_EQ(answer->path, picture);
    // The answer may come before the panel has left the screen, so its going is waited for too.
    EXPECT_TRUE(runUntil([] { return deskPanel() == nullptr; }));
}

// Closing the panel without a choice must still call back, with an answer equal to cancelled(); a
// caller left without one could not tell a cancel from a panel still open.
TEST(OwnFilePanels, EscapeIsACancel)
{
    std::optional<FilePanels::Answer> answer;
    FilePanels::own()->open(pictureRequest(), [&](const FilePanels::Answer &given) { answer = given; });
    QFileDialog *panel = waitForPanel();
    ASSERT_NE(panel, nullptr);
    QTest::keyClick(panel, Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, FilePanels::Answer::cancelled());
}

// The proposed name stands in the field with its ending, and a name typed without one gets the
// ending of the request's pattern: 第一题 with *.png is answered as 第一题.png.
TEST(OwnFilePanels, TheSavePanelProposesTheNameAndItsKind)
{
    QTemporaryDir folder;
    FilePanels::Request request;
    request.title = QStringLiteral("保存原图");
    request.button = QStringLiteral("保存");
    request.suggestedName = QStringLiteral("zu题目-20260301-080509.png");
    request.filterName = QStringLiteral("PNG");
    request.patterns = {QStringLiteral("*.png")};

    std::optional<FilePanels::Answer> answer;
    FilePanels::own()->save(request, [&](const FilePanels::Answer &given) { answer = given; });
    QFileDialog *panel = waitForPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("保存原图"));
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("保存"));
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), request.suggestedName);

    panel->setDirectory(folder.path());
    // This replaces the whole proposal, so the ending in the answer cannot be left over from the
    // suggested name.
    typeAndEnter(panel, QStringLiteral("第一题"));
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    // Only the path is compared; the test neither writes the file nor expects it to exist.
    EXPECT_EQ(*answer, FilePanels::Answer::chosen(folder.filePath(QStringLiteral("第一题.png"))));
}

TEST(OwnFilePanels, ADesktopWithoutThePortalGetsQtsOwnPanel)
{
    // A session bus of the test's own, on which it starts no portal, keeps the result independent
    // of the desktop the tests run on.
    PrivateBus bus(PrivateBus::Kind::Session);
    ASSERT_TRUE(bus.up());
    // Qt keeps bus connections by name, so the same name is needed again at the end to let this
    // one go.
    const QString name = QStringLiteral("desk-without-portal");
    auto panels = FilePanels::portalOr(QDBusConnection::connectToBus(bus.address(), name), FilePanels::own());
    std::optional<FilePanels::Answer> answer;
    panels->open(pictureRequest(), [&](const FilePanels::Answer &given) { answer = given; });
    QFileDialog *panel = waitForPanel();
    ASSERT_NE(panel, nullptr) << "a panel the pupil sees, not a silent cancel";
    EXPECT_FALSE(answer.has_value());
    // Closes the panel as a cancel without any key, so the answer has to travel back through the
    // object portalOr() made.
    panel->reject();
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, FilePanels::Answer::cancelled());
    QDBusConnection::disconnectFromBus(name);
}

// With Qt's own texts in Chinese the panel reads Chinese throughout, whatever the system's
// locale (the tests run under a C one): its labels, its buttons, the context menu of its name
// field and the type and date of each file it lists.
TEST(OwnFilePanels, QtsOwnWordsReadChinese)
{
    // Installed before the panel is made, so the panel looks up its texts in Chinese from the
    // start.
    ASSERT_TRUE(QtChinese::install(*QCoreApplication::instance()));
    QTemporaryDir folder;
    QFile picture(folder.filePath(QStringLiteral("题目.png")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write("\x89PNG");
    picture.close();
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("第二章")));
    std::optional<FilePanels::Answer> answer;
    FilePanels::own()->open(pictureRequest(), [&](const FilePanels::Answer &given) { answer = given; });
    QFileDialog *panel = waitForPanel();
    ASSERT_NE(panel, nullptr);
    panel->setDirectory(folder.path());

    // Each listed entry's columns, as the panel's list shows them.
    auto *list = panel->findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    // Reads the model afresh on each call, since the folder's listing fills in over time; a name
    // not listed yet gives an empty list.
    const auto row = [&](const QString &name) {
        QStringList shown;
        QAbstractItemModel *model = list->model();
        // Counted under the view's root index, because the model is a tree that also holds the
        // folders above the one shown.
        for (int r = 0; r < model->rowCount(list->rootIndex()); ++r) {
            if (model->index(r, 0, list->rootIndex()).data().toString() != name)
                continue;
            for (int c = 0; c < model->columnCount(list->rootIndex()); ++c)
                shown.append(model->index(r, c, list->rootIndex()).data().toString());
        }
        return shown;
    };
    // The four columns are name, size, type and date. A size of 4 therefore means the entry is
    // listed exactly once: none gives 0, two of the same name would give 8.
    ASSERT_TRUE(runUntil([&] { return row(QStringLiteral("题目.png")).size() == 4 && row(QStringLiteral("第二章")).size() == 4; }));
    struct Entry {
        const char *name;
        QString file;
        QString type;
    };
    const Entry entries[] = {
        {"a picture", QStringLiteral("题目.png"), QStringLiteral("PNG 图像")},
        {"a folder", QStringLiteral("第二章"), QStringLiteral("文件夹")},
    };
    // Two Latin letters in a row count as a foreign word, so a date with "Mar" or "PM" fails while
    // digits and signs pass.
    const QRegularExpression latin(QStringLiteral("[A-Za-z]{2,}"));
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.name);
        const QStringList shown = row(e.file);
        EXPECT_EQ(shown.value(2), e.type);
        EXPECT_FALSE(shown.value(3).contains(latin)) << shown.value(3).toStdString() << ": the date in words of its own";
        // The entries were made a moment ago, so their date must open with this year in full; a
        // form that puts the day or month first fails here.
        EXPECT_TRUE(shown.value(3).startsWith(QString::number(QDate::currentDate().year()))) << shown.value(3).toStdString();
    }
    struct Case {
        const char *name;
        QFileDialog::DialogLabel label;
        const char *shown;
    };
    const Case cases[] = {
        {"look in", QFileDialog::LookIn, "查找范围："},
        {"file name", QFileDialog::FileName, "文件名称(&N)："},
        {"file type", QFileDialog::FileType, "文件类型："},
        {"cancel", QFileDialog::Reject, "取消"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The raw label is compared, so the & that marks the access key in 文件名称(&N) is part of
        // what is expected.
        EXPECT_EQ(panel->labelText(c.label), QString::fromUtf8(c.shown));
    }
    std::unique_ptr<QMenu> menu(panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->createStandardContextMenu());
    QStringList items;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            items.append(action->text().section(u'\t', 0, 0)); // the shortcut stands after a tab
    // The order counts as well as the words; separators were left out above.
    EXPECT_EQ(items, (QStringList{"撤消(&U)", "重做(&R)", "剪切(&T)", "复制(&C)", "粘贴(&P)", "删除", "全选"}));
    // The panel is closed and its answer awaited here because the callback writes into a local of
    // this test.
    panel->reject();
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
}
