#include "Capture/PictureImport.h"
#include "Guides/SetupGuide.h"
#include "DeskPanel.h"
#include "Platform/FilePanels.h"
#include "Session/SessionStore.h"
#include "Shots/ShotSaving.h"

#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// A booted desk behind a window of its own, its panels Qt's own, and a folder holding the
// pupil's question picture.
struct PanelDesk {
    PanelDesk()
    {
        kit.writeRecord(SetupGuide::fileName, SetupGuide::donePayload());
        store = kit.open();
        store->controller<PictureImport>()->setPanels(FilePanels::own());
        store->controller<ShotSaving>()->setPanels(FilePanels::own());
        store->boot(QStringLiteral("launch"));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::white);
        EXPECT_TRUE(picture.save(folder() + QStringLiteral("/question.png")));
        desk.resize(300, 200);
        desk.show();
        desk.requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&desk));
    }
    ~PanelDesk()
    {
        if (QFileDialog *panel = deskPanel())
            panel->reject();
    }
    [[nodiscard]] QString folder() const
    {
        const QString path = kit.env.root() + QStringLiteral("/pictures");
        QDir().mkpath(path);
        return path;
    }
    // The panel on screen, looking into the pupil's folder, the name field focused.
    QFileDialog *panel()
    {
        QFileDialog *shown = nullptr;
        if (!runUntil([&] { return (shown = deskPanel()) != nullptr; }))
            return nullptr;
        shown->setDirectory(folder());
        nameField(shown)->setFocus();
        runUntil([&] { return shown->windowHandle() && shown->windowHandle()->isExposed(); });
        // The panel lists the folder on a thread of its own; the completer offers only what it
        // has listed, so a name typed before the listing came would find nothing on a busy machine.
        auto *listed = shown->findChild<QListView *>(QStringLiteral("listView"));
        EXPECT_TRUE(runUntil([&] {
            const QAbstractItemModel *model = listed ? listed->model() : nullptr;
            return model && model->rowCount(listed->rootIndex()) > 0;
        })) << "the panel lists the pupil's folder";
        return shown;
    }
    static QLineEdit *nameField(QFileDialog *panel) { return panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")); }
    // What the desk's own keys would have traced.
    [[nodiscard]] QStringList deskKeyLines() const
    {
        static const QRegularExpression desk(QStringLiteral("^status (key (?!len=)|bubble hotkey |guide |phone board esc)"));
        return traceLines(kit.env).filter(desk);
    }

    SessionKit kit;
    std::unique_ptr<SessionStore> store;
    QWindow desk;
};

// Keys go in through the window that has them, as the platform delivers them.
void type(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

QAbstractItemView *completerList(QFileDialog *panel)
{
    QCompleter *completer = PanelDesk::nameField(panel)->completer();
    return completer ? completer->popup() : nullptr;
}

} // namespace

// What is typed into Qt's own file panel, its completer list up or not, stays in the panel:
// Return and Escape do what the panel does with them, letters are the file's name, and no
// shortcut of the desk runs behind it.
TEST(PanelKeys, KeysTypedIntoAFilePanelStayInThePanel)
{
    enum class Panel { Open, Save };
    struct Case {
        const char *name;
        Panel panel = Panel::Open;
        bool drawerOpen = false;
        QString typed;
        Qt::Key last = Qt::Key_Return;
        bool completerUp = true;
        bool chosen = false;    // the panel chose a file and closed
        bool panelStays = true; // the panel is still up after the last key
    };
    const Case cases[] = {
        {"Return with the completer up opens the picture named", Panel::Open, false, QStringLiteral("question.png"),
         Qt::Key_Return, true, true, false},
        {"Escape with the completer up closes only the completer", Panel::Open, false, QStringLiteral("ques"),
         Qt::Key_Escape},
        {"a name with m typed while the drawer is open, then Escape", Panel::Open, true, QStringLiteral("mques"),
         Qt::Key_Escape, false, false, false},
        {"Escape in the save panel cancels only the panel", Panel::Save, true, QString(), Qt::Key_Escape, false, false,
         false},
    };
    // A question of the panel's own (a name that is no file) would wait for an answer: it is
    // closed and counts against the case.
    QStringList asked;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked.append(box->text());
            box->reject();
        }
    });
    closer.start(200);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        PanelDesk d;
        d.store->chat()->setChatOpen(c.drawerOpen);
        if (c.panel == Panel::Open)
            QTest::keyClick(&d.desk, Qt::Key_O, Qt::ControlModifier);
        else
            d.store->controller<ShotSaving>()->presentShotSave(QByteArray("\x89PNG\r\n\x1a\n", 8));
        // The panel deletes itself once it closes.
        QPointer<QFileDialog> panel = d.panel();
        ASSERT_NE(panel, nullptr);
        QPointer<QLineEdit> name = PanelDesk::nameField(panel);
        if (c.panel == Panel::Save)
            name->clear();
        type(panel->windowHandle(), c.typed);
        EXPECT_EQ(name->text(), c.typed);
        QPointer<QAbstractItemView> list = completerList(panel);
        if (c.completerUp) {
            ASSERT_TRUE(runUntil([&] { return list && list->isVisible(); })) << "the completer shows";
            QWindow *completer = list->window()->windowHandle();
            const QString typed = name->text();
            QTest::keyClick(completer, c.last);
            EXPECT_TRUE(runUntil([&] { return !list || !list->isVisible(); })) << "the completer closes";
            if (c.panelStays) {
                EXPECT_EQ(name ? name->text() : QString(), typed) << "the name stays as typed";
            }
        } else {
            QTest::keyClick(panel->windowHandle(), c.last);
        }
        if (!c.panelStays) {
            EXPECT_TRUE(runUntil([&] { return deskPanel() == nullptr; }));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(deskPanel() != nullptr, c.panelStays);
        if (c.chosen) {
            EXPECT_TRUE(runUntil([&] {
                return traceLines(d.kit.env).contains(QStringLiteral("status import_image ok 64x48"));
            })) << traceLines(d.kit.env).join(u'\n').toStdString();
        }
        EXPECT_EQ(asked, QStringList{});
        // A chosen picture is solved at once, into the drawer; no key of the panel opens it.
        EXPECT_EQ(d.store->chat()->chatOpen(), c.drawerOpen || c.chosen);
        EXPECT_EQ(d.deskKeyLines(), QStringList{}) << "only the Ctrl+O that opened the panel belongs to the desk";
    }
}

// A folder named in the save panel of 保存原图, chosen in the completer list or typed out, is
// opened: nothing is written beside it under its name, and the shot then goes into it under the
// name the panel proposed.
TEST(PanelKeys, TheSavePanelOpensAFolderChosenInIt)
{
    struct Case {
        const char *name;
        bool fromCompleter; // picked with the arrow key in the completer list, else typed whole
    };
    const Case cases[] = {{"chosen in the completer", true}, {"typed out", false}};
    const QByteArray shot("\xFF\xD8\xFF\xE0 a question", 15);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PanelDesk d;
        const QString album = d.folder() + QStringLiteral("/album");
        ASSERT_TRUE(QDir().mkpath(album));
        d.store->controller<ShotSaving>()->presentShotSave(shot);
        QPointer<QFileDialog> panel = d.panel();
        ASSERT_NE(panel, nullptr);
        QPointer<QLineEdit> name = PanelDesk::nameField(panel);
        const QString proposed = name->text();
        ASSERT_TRUE(proposed.endsWith(QStringLiteral(".jpg"))) << proposed.toStdString();
        name->clear();
        type(panel->windowHandle(), c.fromCompleter ? QStringLiteral("alb") : QStringLiteral("album"));
        QPointer<QAbstractItemView> list = completerList(panel);
        ASSERT_TRUE(runUntil([&] { return list && list->isVisible(); })) << "the completer shows";
        if (c.fromCompleter) {
            QTest::keyClick(list->window()->windowHandle(), Qt::Key_Down);
            ASSERT_EQ(name->text(), QStringLiteral("album"));
            QTest::keyClick(list->window()->windowHandle(), Qt::Key_Return);
        } else {
            QTest::keyClick(list->window()->windowHandle(), Qt::Key_Escape);
            ASSERT_TRUE(runUntil([&] { return !list || !list->isVisible(); }));
            QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
        }
        runUntil([&] { return !panel || QDir(panel->directory()).absolutePath() == album; });
        EXPECT_EQ(QDir(d.folder()).entryList(QDir::Files), QStringList{QStringLiteral("question.png")})
            << "nothing is written beside the folder";
        ASSERT_TRUE(panel && QDir(panel->directory()).absolutePath() == album)
            << (panel ? panel->directory().absolutePath().toStdString() : std::string("the panel closed"));
        EXPECT_EQ(name->text(), proposed) << "the proposed name comes back";

        // Saving now puts the shot into the folder.
        QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return QFile::exists(album + u'/' + proposed); }))
            << QDir(album).entryList(QDir::Files).join(u' ').toStdString();
        EXPECT_TRUE(runUntil([&] { return deskPanel() == nullptr; }));
    }
}
