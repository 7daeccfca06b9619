#include "QuestionPage.h"
#include "RoadDesk.h"

#include "../../ZerozEziTests/Gestures/HandScript.h"

#include "Capture/PictureIntake.h"
#include "Chat/VisualPrompt.h"
#include "Support/ChatRequests.h"
#include "Support/Printers.h"

#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VozePlugin)

namespace {

enum class Framing { Mouse, Pinch };

// Keeps a grab in VOZE_KEEP_GRABS (when set) to be looked at.
void keep(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("VOZE_KEEP_GRABS");
    if (!folder.isEmpty())
        image.save(folder + u'/' + name + QStringLiteral(".png"));
}

// The question's corners with a margin around them, picture-normalised.
QPointF aboveLeft()
{
    return QuestionPage::questionArea.topLeft() - QPointF(0.03, 0.04);
}
QPointF belowRight()
{
    return QuestionPage::questionArea.bottomRight() + QPointF(0.03, 0.04);
}

// A box drawn across the question with the primary button, in a few steps.
void drawWithMouse(RoadDesk &desk)
{
    const QPoint from = desk.onPicture(aboveLeft()).toPoint();
    const QPoint to = desk.onPicture(belowRight()).toPoint();
    QTest::mousePress(desk.window, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(desk.window, from + (to - from) * step / 4);
    QTest::mouseRelease(desk.window, Qt::LeftButton, {}, to);
}

// Both hands pinch at two corners of the question, hold while the box grows, then open to
// send it: what the hand tracker reports for each picture, 32 pictures a second, on the desk's
// own time.
void frameWithHands(RoadDesk &desk)
{
    PictureIntake *intake = desk.session->controller<PictureIntake>();
    ASSERT_NE(intake, nullptr);
    const QPointF a = QuestionPage::questionArea.topLeft() + QPointF(0.02, 0.03);
    const QPointF b = QuestionPage::questionArea.bottomRight() - QPointF(0.04, 0.02);
    constexpr double dt = 1.0 / 32;
    for (int i = 0; i < 20; ++i) {
        const HandScript::Pose pose = i == 0 || i >= 15 ? HandScript::open : HandScript::pinch;
        const double t = 10 + i * dt;
        desk.time.moveTo(t);
        Q_EMIT intake->handsTracked({HandScript::hand(a, pose), HandScript::hand(b, pose)}, t);
    }
}

// The picture a chat request carried in its last message (a data URL), or a null picture.
QImage pictureOf(const HttpRequest &request)
{
    for (const QJsonValue &part : lastContentOf(request).toArray()) {
        const QString url = part.toObject().value("image_url").toObject().value("url").toString();
        const qsizetype comma = url.indexOf(u',');
        if (url.startsWith(QStringLiteral("data:image/")) && comma > 0)
            return QImage::fromData(QByteArray::fromBase64(url.mid(comma + 1).toLatin1()));
    }
    return {};
}

// Dark pixels (printed text) along a row of the window.
int darkPixels(const QImage &shot, int y, int fromX, int toX)
{
    int dark = 0;
    for (int x = fromX; x < toX; ++x)
        dark += qGray(shot.pixel(x, y)) < 96 ? 1 : 0;
    return dark;
}

} // namespace

// The whole road of one question as the pupil lives it: the phone's picture on the board, a box
// framed over the printed question, the phone's still cropped and read, the pupil's own model
// asked, and its streamed answer in the drawer.
TEST(DeskRoad, AQuestionFramedOnThePhonesPictureIsAnsweredInTheDrawer)
{
    struct Case {
        const char *name;
        RoadPhone::Link link;
        Framing framing;
        QString source; // of the committed box
    };
    const Case cases[] = {
        {"over the cable, a box drawn with the mouse", RoadPhone::Link::Cable, Framing::Mouse, QStringLiteral("mouse")},
        {"over the Wi-Fi, a box framed by pinching hands", RoadPhone::Link::Wifi, Framing::Pinch, QStringLiteral("air")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto phone = RoadPhone::make(c.link);
        RoadDesk desk(*phone);
        ASSERT_NO_FATAL_FAILURE(desk.open());

        // The phone's picture replaces the sample page on the board.
        ASSERT_NO_FATAL_FAILURE(desk.showPhonePicture());
        EXPECT_TRUE(desk.item(QStringLiteral("BoardPicture"))->property("livePicture").toBool());
        const QImage board = desk.window->grabWindow();
        keep(board, QStringLiteral("road-board-") + QLatin1String(c.link == RoadPhone::Link::Cable ? "cable" : "wifi"));
        const QPointF paper = desk.onPicture({0.5, 0.9});
        EXPECT_GT(qGray(board.pixel(paper.toPoint())), 200) << "the page's paper is shown";
        const int row = qRound(desk.onPicture({0, QuestionPage::questionArea.top() + 0.06}).y());
        EXPECT_GT(darkPixels(board, row, qRound(desk.onPicture({0.1, 0}).x()), qRound(desk.onPicture({0.9, 0}).x())), 20)
            << "the question's first line is shown";

        if (c.framing == Framing::Mouse)
            drawWithMouse(desk);
        else
            ASSERT_NO_FATAL_FAILURE(frameWithHands(desk));
        ASSERT_EQ(desk.session->hands()->boxes().size(), 1);
        const QuestionBox box = desk.session->hands()->boxes().first();
        EXPECT_EQ(box.source, c.source);
        EXPECT_TRUE(box.rect.contains(QuestionPage::questionArea.adjusted(0.01, 0.01, -0.01, -0.01)))
            << box.rect.x() << ',' << box.rect.y() << ' ' << box.rect.width() << 'x' << box.rect.height();

        // The phone is asked for a still, the crop passes the text gate, and the question goes
        // to the pupil's own model with its picture.
        ASSERT_TRUE(desk.serveUntil([&] { return !desk.provider.requests().isEmpty(); }))
            << desk.trace(QString()).join(u'\n').toStdString();
        // (The board may ask for a sharper still of its own once hands leave the picture.)
        EXPECT_GE(phone->stillAsks(), 1);
        const HttpRequest ask = desk.provider.requests().first();
        EXPECT_EQ(ask.header("authorization"), "Bearer sk-own");
        EXPECT_TRUE(carriesPicture(ask));
        // Cut from the phone's full-size still: more pixels than the preview frame holds there.
        EXPECT_GT(pictureOf(ask).width(), box.rect.width() * QuestionPage::previewSize.width())
            << pictureOf(ask).width() << " pixels wide";
        EXPECT_EQ(userTextOf(ask), VisualPrompt::solveUser);
        EXPECT_TRUE(desk.trace(QStringLiteral("still_timeout")).isEmpty());
        EXPECT_TRUE(desk.trace(QStringLiteral("ocr skip")).isEmpty());

        // The streamed answer is revealed in the open drawer's newest bubble.
        EXPECT_TRUE(desk.session->chat()->chatOpen());
        ASSERT_TRUE(desk.serveUntil([&] { return desk.answerShown() == tutorAnswer(); }))
            << "shown: " << desk.answerShown().toStdString();
        EXPECT_EQ(desk.provider.requests().size(), 1) << "the answer was long enough as it came";
        keep(desk.window->grabWindow(), QStringLiteral("road-answer-") + QLatin1String(c.framing == Framing::Mouse ? "mouse" : "pinch"));
    }
}
