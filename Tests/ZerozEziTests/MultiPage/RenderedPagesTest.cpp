#include "MultiPage/MultiShotRules.h"
#include "MultiPage/MultiShotState.h"
#include "MultiPageTestKit.h"
#include "Support/Printers.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct PageText {
    QString heading;
    QStringList lines;
    bool figures = false; // a shaded diagram beside the lines and an answer grid under them
};

const PageText firstPage{
    QStringLiteral("第三单元 练习卷"),
    {QStringLiteral("一、计算：25 × 4 + 18 ÷ 3 = ______"), QStringLiteral("二、解方程：3x + 7 = 22"),
     QStringLiteral("三、小明有 36 本书，送给同学 9 本，"), QStringLiteral("    还剩几本？"),
     QStringLiteral("四、一个长方形长 8 厘米，宽 5 厘米，"), QStringLiteral("    它的周长和面积各是多少？"),
     QStringLiteral("五、比较大小：3/4 ○ 5/8")},
};

const PageText secondPage{
    QStringLiteral("六、看图解题"),
    {QStringLiteral("如图，三角形 ABC 中，"), QStringLiteral("∠A = 50°，∠B = 60°，"), QStringLiteral("求 ∠C 的度数。")},
    true,
};

// The desk camera's picture: a grey desk with the page on it, shifted by (dx, dy) pixels,
// lit `light` brighter or darker, optionally with a hand over the page's lower half.
QImage deskPicture(const PageText &page, int dx = 0, int dy = 0, int light = 0, bool hand = false)
{
    QImage picture(1280, 720, QImage::Format_RGB32);
    picture.fill(QColor(120 + light, 110 + light, 100 + light));
    QPainter painter(&picture);
    const QRect sheet(200 + dx, -20 + dy, 880, 760);
    painter.fillRect(sheet, QColor(245 + light / 2, 245 + light / 2, 240 + light / 2));
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(56);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(sheet.adjusted(30, 40, -30, 0), Qt::AlignLeft | Qt::AlignTop, page.heading);
    font.setPixelSize(40);
    font.setBold(false);
    painter.setFont(font);
    int y = sheet.top() + 180;
    for (const QString &line : page.lines) {
        painter.drawText(QPoint(sheet.left() + 30, y), line);
        y += 80;
    }
    if (page.figures) {
        painter.setPen(QPen(Qt::black, 6));
        painter.setBrush(QColor(90, 90, 90));
        const QPoint corner(sheet.right() - 380, sheet.top() + 120);
        painter.drawPolygon(QPolygon({corner + QPoint(170, 0), corner + QPoint(0, 300), corner + QPoint(340, 300)}));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::black, 4));
        for (int row = 0; row < 4; ++row)
            painter.drawLine(sheet.left() + 30, y + row * 80, sheet.right() - 30, y + row * 80);
        for (int col = 0; col < 4; ++col)
            painter.drawLine(sheet.left() + 30 + col * 180, y, sheet.left() + 30 + col * 180, y + 240);
    }
    if (hand) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(190, 140, 110));
        painter.drawEllipse(QRect(sheet.left() + 100, sheet.top() + 300, 420, 500));
    }
    painter.end();
    return picture;
}

// The picture averaged down to a width x height luma grid, row after row.
QByteArray lumaGrid(const QImage &picture, int width, int height)
{
    const QImage small = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_Grayscale8);
    QByteArray grid;
    for (int row = 0; row < height; ++row)
        grid.append(reinterpret_cast<const char *>(small.constScanLine(row)), width);
    return grid;
}

quint64 fingerprint(const QImage &picture)
{
    return MultiShotRules::dhash(lumaGrid(picture, 9, 8));
}

}

TEST(RenderedPages, SamePageAndTurnedPage)
{
    const QImage first = deskPicture(firstPage);
    ASSERT_NE(first, deskPicture(PageText{})); // the font drew something
    const quint64 firstHash = fingerprint(first);

    // The page shot again, nudged up to 8 px and under other light, stays the same page; the
    // next page under the same changes never does.
    for (int dx : {-8, 0, 8}) {
        for (int dy : {-6, 0, 6}) {
            for (int light : {-12, 0, 12}) {
                SCOPED_TRACE(QStringLiteral("dx %1 dy %2 light %3").arg(dx).arg(dy).arg(light).toStdString());
                EXPECT_LE(MultiShotRules::hamming(firstHash, fingerprint(deskPicture(firstPage, dx, dy, light))),
                          MultiShotRules::sameThreshold);
                EXPECT_GT(MultiShotRules::hamming(firstHash, fingerprint(deskPicture(secondPage, dx, dy, light))),
                          MultiShotRules::sameThreshold);
            }
        }
    }

    const double still = MultiShotRules::meanDiff(lumaGrid(first, 16, 16), lumaGrid(deskPicture(firstPage, 1, 0), 16, 16));
    EXPECT_LE(still, MultiShotRules::stillDiff);
    const double handIn = MultiShotRules::meanDiff(lumaGrid(first, 16, 16),
                                                   lumaGrid(deskPicture(firstPage, 0, 0, 0, true), 16, 16));
    EXPECT_GT(handIn, MultiShotRules::stillDiff);
}

// The desk's capture loop on an injected clock: a tick every 0.25 s reduces the picture to
// its two grids, shoots on shootNow and stores the page.
TEST(RenderedPages, AutoShootTimeline)
{
    StepClock time;
    MultiShotState state(time.clock.now());
    state.start(MultiShotGoal::grade(), 2, time.clock.now());

    QByteArray previousGrid;
    QList<double> shotsAt;
    QList<MultiShotAddResult> results;
    auto run = [&](const QImage &picture, double from, double until) {
        const QByteArray grid = lumaGrid(picture, 16, 16);
        const quint64 hash = fingerprint(picture);
        for (double at = from; at < until; at += 0.25) {
            const double diff = previousGrid.isEmpty() ? 0 : MultiShotRules::meanDiff(previousGrid, grid);
            previousGrid = grid;
            const auto action = state.tickAuto(diff, hash, time.moveTo(at));
            if (action.kind == MultiShotTickAction::Kind::ShootNow) {
                shotsAt.append(at);
                results.append(state.addPage(QByteArray("jpeg"), QByteArray("thumb"), hash, false, time.clock.now()));
            }
        }
    };

    run(deskPicture(firstPage), 0.25, 5);         // still: 0.7 s, then a 2 s countdown
    run(deskPicture(firstPage, 3, 2), 5, 8);      // nudged: still the page already taken
    run(deskPicture(secondPage, 0, 0, 0, true), 8, 8.5); // the hand turns the page
    run(deskPicture(secondPage), 8.5, 14);
    ASSERT_EQ(shotsAt, (QList<double>{3.0, 11.5}));
    EXPECT_EQ(results, (QList<MultiShotAddResult>{MultiShotAddResult::added(1), MultiShotAddResult::added(2)}));
    EXPECT_EQ(state.statusHint, QStringLiteral("已拍 2/2 张：按 G 开始，也可按 Enter 继续加拍"));

    // Pressing Enter on the first page again is refused as a page already taken.
    EXPECT_EQ(state.addPage({}, {}, fingerprint(deskPicture(firstPage, -4, 0, 10)), true, time.clock.now()),
              MultiShotAddResult::rejected(QStringLiteral("这一面已经拍过（和第 1 张几乎一样），请翻到下一面再拍")));
}
