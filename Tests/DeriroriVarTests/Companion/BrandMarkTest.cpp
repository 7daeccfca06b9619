/*
 * The logo is tested in three stages: the ordered list of places to look, the loading that walks
 * such places on a real temporary tree, and the painting with or without a picture. Solid colours
 * tell which file won or which pixels were covered. The last test loads the QML mark in a window
 * of its own and expects the same blue fallback that the painter draws, so the two must stay in
 * step.
 */
#include "CompanionKit.h"

#include "Views/BrandMark.h"
#include "Views/BrandMarkImage.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

namespace {

// A logo file of one colour.
void writeLogo(const QString &path, const QColor &colour, QSize size = {64, 64})
{
    // Saving an image does not create folders, so the path is made first. A failed save ends only
    // this helper, and the calling test goes on.
    QDir().mkpath(QFileInfo(path).path());
    QImage logo(size, QImage::Format_ARGB32);
    logo.fill(colour);
    ASSERT_TRUE(logo.save(path, "PNG")) << path.toStdString();
}

// No image gives an invalid colour, which equals none of the expected ones, so a failed load shows
// up as a mismatch instead of a crash.
QColor centreColour(const std::optional<QImage> &image)
{
    return image ? image->pixelColor(image->width() / 2, image->height() / 2) : QColor();
}

}

// The order of the list is the priority of the places, so moving an entry changes which logo wins.
TEST(BrandMarkImage, LooksInTheResourcesThenBesideTheProgramThenUpASourceTree)
{
    const BrandMarkImage::Bases bases{QStringLiteral("/opt/res"), QStringLiteral("/a/b/c/bin"), QStringLiteral("/app")};
    const QStringList urls = BrandMarkImage::candidateURLs(bases);
    const QStringList head{
        QStringLiteral("/opt/res/BrandLogo.png"),
        QStringLiteral("/a/b/c/Resources/BrandLogo.png"),
        QStringLiteral("/app/Contents/Resources/BrandLogo.png"),
        QStringLiteral("/opt/res/Zizivizo_DeriroriVar.bundle/BrandLogo.png"),
        QStringLiteral("/opt/res/Zizivizo_DeriroriVar.bundle/Resources/BrandLogo.png"),
        QStringLiteral("/opt/res/DeriroriVar_DeriroriVar.bundle/BrandLogo.png"),
        QStringLiteral("/opt/res/DeriroriVar_DeriroriVar.bundle/Resources/BrandLogo.png"),
        QStringLiteral("/a/b/c/bin/Zizivizo_DeriroriVar.bundle/BrandLogo.png"),
    };
    EXPECT_EQ(urls.mid(0, head.size()), head);
    // Three direct places and four bundle paths for each of the three bases fill indexes 0 to 14,
    // so the climb through the source folders starts at 15, in the program's own folder.
    EXPECT_EQ(urls.at(15), QStringLiteral("/a/b/c/bin/Sources/DeriroriVar/Resources/BrandLogo.png"));
    EXPECT_EQ(urls.at(16), QStringLiteral("/a/b/c/bin/mac/BrandLogo.png"));
    EXPECT_EQ(urls.at(17), QStringLiteral("/a/b/c/Sources/DeriroriVar/Resources/BrandLogo.png"));
    EXPECT_EQ(urls.last(), QStringLiteral("/mac/BrandLogo.png")) << "the climb stops at the root";

    // Absent bases add no entries: what stays is one path beside the program, four in its bundles
    // and the climb from /1/2/3/4/5/6/7/8/9 up to /1/2.
    const QStringList deep = BrandMarkImage::candidateURLs({std::nullopt, QStringLiteral("/1/2/3/4/5/6/7/8/9"), std::nullopt});
    EXPECT_EQ(deep.first(), QStringLiteral("/1/2/3/4/5/6/7/8/Resources/BrandLogo.png"));
    EXPECT_EQ(deep.size(), 1 + 4 + 16) << "eight passes, two files each";
    EXPECT_EQ(deep.last(), QStringLiteral("/1/2/mac/BrandLogo.png")) << "seven folders above the program at most";
    EXPECT_TRUE(BrandMarkImage::candidateURLs({}).isEmpty()) << "no places, no files";
}

TEST(BrandMarkImage, TakesTheFirstReadablePictureAndSkipsBrokenFiles)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString tree = root.path() + QStringLiteral("/src");
    const QString program = tree + QStringLiteral("/build/Sources/DeriroriVar");
    QDir().mkpath(program);
    // The share folder does not exist yet, and the program's folder stands in for the third base
    // too.
    const BrandMarkImage::Bases bases{root.path() + QStringLiteral("/share"), program, program};
    // The second argument of load() is tried before the bases; a path with no file behind it lets
    // the search go on to them.
    const QString missing = root.path() + QStringLiteral("/no-named-logo.png");

    EXPECT_FALSE(BrandMarkImage::load(bases, missing).has_value()) << "nothing anywhere";

    // A logo in the source tree three folders above the program.
    writeLogo(tree + QStringLiteral("/Sources/DeriroriVar/Resources/BrandLogo.png"), Qt::green);
    EXPECT_EQ(centreColour(BrandMarkImage::load(bases, missing)), QColor(Qt::green));

    // An earlier place with a file that is no picture is passed over; a real one wins.
    const QString installed = root.path() + QStringLiteral("/share/BrandLogo.png");
    QDir().mkpath(root.path() + QStringLiteral("/share"));
    QFile broken(installed);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The bytes start like a PNG signature, so looking at the file's existence or first bytes is
    // not enough to reject it; the picture must fail to decode.
    broken.write("\x89PNG not really");
    broken.close();
    EXPECT_EQ(centreColour(BrandMarkImage::load(bases, missing)), QColor(Qt::green));
    // Bundle paths rank before the source tree, so blue must now win over the green logo, which is
    // still there, as is the broken file.
    const QString beside = program + QStringLiteral("/DeriroriVar_DeriroriVar.bundle/Resources/BrandLogo.png");
    writeLogo(beside, Qt::blue);
    EXPECT_EQ(centreColour(BrandMarkImage::load(bases, missing)), QColor(Qt::blue));

    // The built-in logo comes before every file.
    const QString named = root.path() + QStringLiteral("/named.png");
    writeLogo(named, Qt::red);
    EXPECT_EQ(centreColour(BrandMarkImage::load(bases, named)), QColor(Qt::red));
}

// A 200 by 100 logo scaled by half becomes 100 by 50 and is centred from y = 25 to 75. Row 74 is
// therefore its last full row, and row 77 is clear of any smoothed edge.
TEST(BrandMarkPainting, FitsAWideLogoInsideTheSquareAndCutsTheCorners)
{
    QImage wide(200, 100, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    QImage canvas(100, 100, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is read or filled again.
        QPainter painter(&canvas);
        BrandMark::draw(painter, QRectF(0, 0, 100, 100), wide, 0.22);
    }
    EXPECT_EQ(canvas.pixelColor(50, 50), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(50, 10).alpha(), 0) << "fitted: empty above the wide logo";
    EXPECT_EQ(canvas.pixelColor(50, 74), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(50, 77).alpha(), 0) << "and below it";

    QImage square(100, 100, QImage::Format_ARGB32);
    square.fill(Qt::red);
    // Cleared so that red left from the first drawing can't pass for the second one.
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        BrandMark::draw(painter, QRectF(0, 0, 100, 100), square, 0.22);
    }
    // The radius is 22, with the arc centred on (22, 22); the pixel at (1, 1) lies about 29 away
    // and so outside it, while (50, 1) is on the straight part of the edge.
    EXPECT_EQ(canvas.pixelColor(1, 1).alpha(), 0) << "the rounded corner is cut";
    EXPECT_EQ(canvas.pixelColor(50, 1), QColor(Qt::red));

    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        BrandMark::draw(painter, QRectF(0, 0, 100, 100), std::nullopt, 0.22);
    }
    // A slack of 1 covers rounding to 8 bits, as 0.12 of 255 is 30.6.
    EXPECT_TRUE(near(canvas.pixelColor(50, 50), QColor::fromRgbF(0.12f, 0.45f, 0.95f), 1));
    EXPECT_TRUE(near(canvas.pixelColor(50, 1), QColor::fromRgbF(0.12f, 0.45f, 0.95f), 1)) << "edge to edge";
    EXPECT_EQ(canvas.pixelColor(1, 1).alpha(), 0) << "rounded by 0.22 of the side";
}

// Adds nothing to OneView; it gives these tests a suite name of their own.
class BrandMarkViewTest : public OneView {};

TEST_F(BrandMarkViewTest, WithoutALogoTheMarkIsABlueRoundedSquareThatKeepsItsIdentifier)
{
    // The test program's places hold no logo, so the search finds none and keeps none.
    ASSERT_FALSE(BrandMarkImage::image().has_value());
    // Built by hand instead of with show(), which passes a session and sets the window size; the
    // mark takes a size and an identifier, and the window follows it.
    view = std::make_unique<QQuickView>();
    // Black shows through where the mark is cut away, which the corner check below relies on.
    view->setColor(Qt::black);
    // Initial properties must be set before setSource(), which creates the root item.
    view->setInitialProperties({{"size", 32}, {"accessibilityId", "hub-brand-mark"}});
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Board/BrandMarkView.qml")));
    ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QQuickItem *mark = view->rootObject();
    EXPECT_EQ(mark->objectName(), QStringLiteral("hub-brand-mark"));
    EXPECT_DOUBLE_EQ(mark->width(), 32);
    EXPECT_DOUBLE_EQ(mark->height(), 32);
    EXPECT_FALSE(mark->property("found").toBool());
    EXPECT_FALSE(BrandMarkImage::cached().has_value()) << "a failed search is not remembered";

    const QImage image = shot(QStringLiteral("brand-mark-fallback"));
    // The window is 32 by 32 like the mark, so (16, 16) is its centre and (0, 0) its corner.
    EXPECT_TRUE(near(image.pixelColor(16, 16), QColor::fromRgbF(0.12f, 0.45f, 0.95f), 2));
    EXPECT_TRUE(near(image.pixelColor(0, 0), Qt::black, 2)) << "the corners are rounded off";

    // Qt's accessibility cache owns this interface, so it is not deleted here.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(mark);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("voze"));
}
