/*
 * Checks where the desk keeps its files and who may read them: folders are open to their owner
 * only, and so are the saved crops. It also pins the limit of 40 crops a folder, how their names
 * are built, and which saves are refused. Each test makes its environment first, because the data
 * root lies inside it.
 */
#include "Records/DeskFiles.h"
#include "Support/FileChecks.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(DeskFiles, TheDataRootIsPrivate)
{
    TestEnvironment env;
    const QString root = DeskFiles::root();
    EXPECT_EQ(root, env.dataHome() + QStringLiteral("/Zizivizo"));
    EXPECT_EQ(modeOf(root), 0700);
    EXPECT_EQ(modeOf(DeskFiles::shotDirectory(root, QStringLiteral("FireShots"))), 0700);
}

TEST(DeskFiles, KeptCropsArePrivateAndTheOldestGoFirst)
{
    TestEnvironment env;
    const QString root = DeskFiles::root();
    const QByteArray jpeg(64, 'j');
    const QDateTime start(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    // One crop more than the folder keeps, each a second later than the last. The first, stamped
    // 030405, is removed, so the smallest name left is 030406.
    for (int i = 0; i < 41; ++i)
        ASSERT_TRUE(DeskFiles::saveShot(root, jpeg, QStringLiteral("FireShots"), QStringLiteral("air"), start.addSecs(i)));
    const QString folder = root + QStringLiteral("/FireShots");
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 40);
    EXPECT_EQ(names.first(), QStringLiteral("20260102-030406-678-air.jpg")) << "the smallest name went";
    EXPECT_EQ(modeOf(folder + QLatin1Char('/') + names.last()), 0600);

    struct Case {
        const char *name;
        QByteArray jpeg;
        QString folder;
    };
    const Case refused[] = {
        {"32 bytes", QByteArray(32, 'j'), QStringLiteral("FireShots")},
        {"another folder", jpeg, QStringLiteral("Elsewhere")},
        {"a path out of the root", jpeg, QStringLiteral("../FireShots")},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeskFiles::saveShot(root, c.jpeg, c.folder, QStringLiteral("air"), start), std::nullopt);
    }
    // Only "x" is left of this tag, so neither its slashes nor its dots can lead the file
    // elsewhere.
    EXPECT_EQ(DeskFiles::saveShot(root, jpeg, QStringLiteral("VornFires"), QStringLiteral("鼠标/../x"), start),
              QStringLiteral("20260102-030405-678-x.jpg"));
}
