/*
 * Renders a Chinese and an English page, turns each by 0, 90, 180 and 270 degrees, and hands the
 * turned picture to the session as its camera frame. A check then has to store the rotation that
 * brings the frame back to the upright page. All eight cases run in one session, so the settings a
 * check writes are put back before the next one, and the trace is counted once at the end.
 */
#include "PoseKit.h"

#include "Capture/StillTurn.h"
#include "Support/Printers.h"

#include "../Imaging/PaperPictures.h"

#include <QTransform>

#include <gtest/gtest.h>

namespace {

// An English worksheet, six lines in a Latin sans font on the same paper.
QImage englishPage()
{
    const QStringList sentences{
        QStringLiteral("1. A rope is 12 metres long. How much is left?"),
        QStringLiteral("2. Find the area of a rectangle 8 cm by 5 cm."),
        QStringLiteral("3. Tom has 15 books and gives away 6 of them."),
        QStringLiteral("4. Work out 25 times 4 plus 36 divided by 6."),
        QStringLiteral("5. A car drives 60 km in one hour. How far in 3?"),
        QStringLiteral("6. Write the answer in the box below each line."),
    };
    QImage image = PaperPictures::blank(960, 640);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(PaperPictures::ink);
    for (int k = 0; k < sentences.size(); ++k)
        painter.drawText(40, 80 + 96 * k, sentences[k]);
    return image;
}

} // namespace

// A page the phone sees turned by a quarter turn is read by the real recogniser and the check
// turns the desk's picture back upright, whatever the script.
TEST(RenderedPages, TheCheckTurnsEveryQuarterTurnBackUpright)
{
    struct Case {
        const char *name;
        QImage upright;
        int turn;
    };
    const QImage chinese = PaperPictures::page();
    const QImage english = englishPage();
    const Case cases[] = {
        {"Chinese upright", chinese, 0},   {"Chinese 90", chinese, 90},   {"Chinese 180", chinese, 180},
        {"Chinese 270", chinese, 270},     {"English upright", english, 0}, {"English 90", english, 90},
        {"English 180", english, 180},     {"English 270", english, 270},
    };
    PoseSession pose;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The session is shared, so without this reset a case would start from the rotation and
        // flip that the case before it left behind.
        pose.edit([](DeskSettings &s) {
            s.rotation = 0;
            s.phoneFlip180 = true;
        });
        const QImage seen = c.upright.transformed(QTransform().rotate(c.turn));
        pose.setFrame(seen);
        ASSERT_TRUE(pose.runCheck());
        const int rotation = int(pose.settings().rotation);
        // The stored rotation completes the full circle: a page seen at 90 needs 270. The modulo
        // keeps the upright page at 0 instead of 360.
        EXPECT_EQ(rotation, (360 - c.turn) % 360);
        // A quarter turn moves pixels without blending them, so exact equality can be asked for.
        // Both pictures must be in one format, as QImage takes the format into account when
        // comparing.
        EXPECT_EQ(StillTurn::apply(seen, rotation, false, false).convertToFormat(QImage::Format_RGB32), c.upright);
        ASSERT_TRUE(pose.store->link()->cameraPoseAdvice());
        EXPECT_EQ(pose.store->link()->cameraPoseAdvice()->source, "ocr");
        EXPECT_TRUE(pose.status().startsWith(QStringLiteral("机位检测"))) << pose.status().toStdString();
        // The flag was set to true above, so the check has to clear it for rotations 180 and 270,
        // that is for pages seen at 180 and 90.
        EXPECT_EQ(pose.settings().phoneFlip180, rotation == 0 || rotation == 90);
    }
    EXPECT_EQ(pose.trace(QStringLiteral("pose ocr n=")).size(), 8);
}
