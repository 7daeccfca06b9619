/*
 * Checks how kept crops are named and which of them are pruned. A name starts with a UTC stamp of
 * fixed width, so sorting names as text also sorts them by age, and pruning can work from names
 * alone. The stamp also marks a file as a kept crop, which keeps other pictures in the same folder
 * out of the pruning.
 */
#include "Capture/FireShotBook.h"
#include "Support/Printers.h"

#include <QTimeZone>
#include <gtest/gtest.h>

TEST(FireShotBook, StampAndFileName)
{
    const QDateTime utc(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    EXPECT_EQ(FireShotBook::stamp(utc), QStringLiteral("20260102-030405-678"));
    // The same moment seen from Shanghai still stamps in UTC.
    EXPECT_EQ(FireShotBook::stamp(utc.toTimeZone(QTimeZone("Asia/Shanghai"))), QStringLiteral("20260102-030405-678"));
    // The stamp goes in front of the source word; the age order of the names depends on that.
    EXPECT_EQ(FireShotBook::fileName(QStringLiteral("air"), FireShotBook::stamp(utc)),
              QStringLiteral("20260102-030405-678-air.jpg"));
}

TEST(FireShotBook, SafeToken)
{
    // A run of other characters becomes one dash, dashes at the ends are removed, and the result
    // is cut to 24 characters. Text with nothing left, such as the Chinese word, falls back to
    // "frame", so the file name never ends in an empty part.
    struct Case { const char *name; QString text; QString token; };
    const Case cases[] = {
        {"box source", QStringLiteral("air"), QStringLiteral("air")},
        {"Chinese word", QStringLiteral("手势"), QStringLiteral("frame")},
        {"two words", QStringLiteral("pinch box"), QStringLiteral("pinch-box")},
        {"run of others", QStringLiteral("a / ./b"), QStringLiteral("a-b")},
        {"edges", QStringLiteral("--x_y--"), QStringLiteral("x_y")},
        {"long word", QString(40, u'q'), QString(24, u'q')},
        {"path tricks", QStringLiteral("../../etc"), QStringLiteral("etc")},
        {"empty", QString(), QStringLiteral("frame")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FireShotBook::safeToken(c.text), c.token);
    }
}

TEST(FireShotBook, NamesToDropKeepsTheNewest)
{
    QStringList names;
    for (int i = 0; i < 41; ++i)
        names.append(QStringLiteral("20260102-0304%1-000-air.jpg").arg(i, 2, 10, QLatin1Char('0')));
    std::reverse(names.begin(), names.end()); // listing order is not age order
    // Seconds 00 to 40 make 41 names; keeping 40 drops second 00, the oldest.
    EXPECT_EQ(FireShotBook::namesToDrop(names, 40), QStringList{QStringLiteral("20260102-030400-000-air.jpg")});
    EXPECT_EQ(FireShotBook::namesToDrop(names, 41), QStringList());

    const QStringList mixed = {QStringLiteral("20260101-000000-000-a.JPG"), QStringLiteral("20260101-000001-000-b.png"),
                               QStringLiteral("20260101-000002-000-c.jpg")};
    // Even a limit of 0 leaves the newest crop, c.jpg. The PNG is neither dropped nor counted, and
    // the suffix matches in either case.
    EXPECT_EQ(FireShotBook::namesToDrop(mixed, 0), QStringList{QStringLiteral("20260101-000000-000-a.JPG")});
}

// The watch folder also holds false-touch samples ("ft0001-crop.jpg" beside "ft0001.json");
// pruning kept crops must never take those.
TEST(FireShotBook, NamesToDropLeavesFalseTouchSamples)
{
    QStringList names = {QStringLiteral("ft0001-crop.jpg"), QStringLiteral("ft0001.json"), QStringLiteral("ft0002-crop.jpg"),
                         QStringLiteral("notes.jpg")};
    for (int i = 0; i < 3; ++i)
        names.append(FireShotBook::fileName(QStringLiteral("air"),
                                            FireShotBook::stamp(QDateTime(QDate(2026, 3, 1 + i), QTime(8, 0), Qt::UTC))));
    // Three stamped names with a limit of 1 give the two oldest, oldest first. The four names
    // without a stamp do not use up the limit.
    EXPECT_EQ(FireShotBook::namesToDrop(names, 1),
              (QStringList{QStringLiteral("20260301-080000-000-air.jpg"), QStringLiteral("20260302-080000-000-air.jpg")}));
    // With no stamped name in the list there is nothing to drop, although three of these end in
    // .jpg.
    EXPECT_EQ(FireShotBook::namesToDrop(names.mid(0, 4), 1), QStringList());
}
