#include "Support/Printers.h"

#include "Imaging/HandDetector.h"
#include "Imaging/ImageWork.h"
#include "DeskPictures.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <optional>

// Places are checked against where the hand glyph was drawn.

namespace {

using namespace DeskPictures;
using J = VisionJointName;

const QString models = QStringLiteral(VOZE_HAND_MODELS_DIR);

// A sheet with question text on the desk: paper and ink, but no hand.
QImage deskWithPaper()
{
    QImage frame = emptyDesk();
    QPainter painter(&frame);
    painter.fillRect(QRect(300, 80, 680, 560), QColor(245, 244, 238));
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    painter.drawText(QRect(340, 120, 600, 480), Qt::TextWordWrap,
                     QStringLiteral("1. 一根绳子长 12 米，用去 1/3，还剩多少米？\n\n2. 一个长方形长 8 厘米，宽 5 厘米，面积是多少？"));
    return frame;
}

// The drawn pixels' bounding box: whatever differs from the bare desk.
QRect drawnBox(const QImage &frame, const QRect &within)
{
    int left = within.right(), right = within.left(), top = within.bottom(), bottom = within.top();
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (frame.pixelColor(x, y) != desk) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

cv::Mat wrap(QImage &rgb)
{
    return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, rgb.bits(), size_t(rgb.bytesPerLine()));
}

HandDetector::Options options(const QString &folder = models)
{
    HandDetector::Options o;
    o.modelFolder = folder;
    o.threads = 2;
    return o;
}

// Joint place within the glyph's box, 0..1 across and down.
QPointF inGlyph(const cv::Point2f &p, const QRect &glyph)
{
    return {(p.x - glyph.left()) / glyph.width(), (p.y - glyph.top()) / glyph.height()};
}

int s_handMessages = 0;
void countHandMessages(QtMsgType, const QMessageLogContext &context, const QString &)
{
    if (QByteArray(context.category) == "voze.hands")
        ++s_handMessages;
}

}

TEST(HandDetector, FindsTheRaisedHandWithItsJointsInPlace)
{
    HandDetector detector(options());
    ASSERT_TRUE(detector.isReady());
    QImage frame = deskWithHands({QPoint(640, 360)});
    const QRect glyph = drawnBox(frame, QRect(300, 20, 680, 680));
    const auto found = detector.detect(wrap(frame), 0);
    ASSERT_EQ(found.size(), 1u);
    const auto &joints = found[0].joints;
    auto at = [&](J name) { return inGlyph(joints[size_t(name)], glyph); };

    EXPECT_GE(found[0].presence, 0.9f);
    for (int j = 0; j < HandGeometry::jointCount; ++j) {
        SCOPED_TRACE(j);
        const QPointF p = inGlyph(joints[size_t(j)], glyph);
        EXPECT_TRUE(p.x() > -0.05 && p.x() < 1.05 && p.y() > -0.05 && p.y() < 1.05) << p.x() << "," << p.y();
    }
    // The glyph: fingers up, palm towards the viewer, thumb out to the right.
    EXPECT_GT(at(J::Wrist).y(), 0.8);
    EXPECT_LT(at(J::MiddleTip).y(), 0.15);
    EXPECT_GT(at(J::ThumbTip).x(), 0.75);
    EXPECT_LT(at(J::LittleTip).x(), 0.15);
    EXPECT_GT(at(J::IndexTip).x(), at(J::MiddleTip).x());
    EXPECT_GT(at(J::MiddleTip).x(), at(J::RingTip).x());
    EXPECT_GT(at(J::RingTip).x(), at(J::LittleTip).x());
    // Each finger runs from its knuckle up to its tip, joint by joint.
    for (J knuckle : {J::IndexMCP, J::MiddleMCP, J::RingMCP, J::LittleMCP}) {
        SCOPED_TRACE(VisionJointNames::toString(knuckle).toStdString());
        const int k = int(knuckle);
        EXPECT_GT(joints[size_t(k)].y, joints[size_t(k + 1)].y);
        EXPECT_GT(joints[size_t(k + 1)].y, joints[size_t(k + 2)].y);
        EXPECT_GT(joints[size_t(k + 2)].y, joints[size_t(k + 3)].y);
    }
    // The thumb runs out from the wrist side towards its tip.
    EXPECT_LT(joints[size_t(J::ThumbCMC)].x, joints[size_t(J::ThumbMP)].x);
    EXPECT_LT(joints[size_t(J::ThumbIP)].x, joints[size_t(J::ThumbTip)].x);
}

TEST(HandDetector, FollowsTwoHandsWithoutThePalmDetector)
{
    HandDetector detector(options());
    QImage frame = deskWithHands({QPoint(330, 380), QPoint(950, 340)}, 260);
    const auto first = detector.detect(wrap(frame), 0);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(detector.followedCount(), 2);
    const int searches = detector.palmSearches();
    // The next frame, and one long after the sides have settled, when the hands are followed
    // in the smaller cut-out: whose joints must land where the full one's do.
    const int settled = 16;
    for (int frameIndex = 1; frameIndex <= settled; ++frameIndex) {
        const auto later = detector.detect(wrap(frame), frameIndex / 30.0);
        ASSERT_EQ(later.size(), 2u) << frameIndex;
        if (frameIndex != 1 && frameIndex != settled)
            continue;
        // Followed hands keep their order, their side and stay on their hand, joint by joint.
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << frameIndex << ", hand " << i);
            EXPECT_EQ(later[i].side, first[i].side);
            EXPECT_LT(cv::norm(first[i].joints[size_t(J::MiddleMCP)] - later[i].joints[size_t(J::MiddleMCP)]), 20.0);
            double apart = 0;
            for (int j = 0; j < HandGeometry::jointCount; ++j)
                apart += cv::norm(first[i].joints[size_t(j)] - later[i].joints[size_t(j)]) / HandGeometry::jointCount;
            EXPECT_LT(apart, 20.0);
        }
    }
    EXPECT_EQ(detector.palmSearches(), searches);
    EXPECT_NE(first[0].joints[0].x < 640, first[1].joints[0].x < 640);

    // When the hands leave, nothing is followed any more.
    QImage empty = emptyDesk();
    EXPECT_TRUE(detector.detect(wrap(empty), (settled + 1) / 30.0).empty());
    EXPECT_EQ(detector.followedCount(), 0);
}

TEST(HandDetector, FindsHandsAgainInTheFrameThatLostThem)
{
    struct Case { const char *name; QImage next; size_t hands; };
    // Both hands followed, then: one hand moves far away, or the frame changes size (the
    // followed boxes would cut out the wrong places).
    const Case cases[] = {
        {"a hand jumps across the desk", deskWithHands({QPoint(330, 380), QPoint(620, 480)}, 260), 2},
        {"the same desk at half size", deskWithHands({QPoint(330, 380), QPoint(950, 340)}, 260).scaled(640, 360), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HandDetector detector(options());
        QImage start = deskWithHands({QPoint(330, 380), QPoint(950, 340)}, 260);
        ASSERT_EQ(detector.detect(wrap(start), 0).size(), 2u);
        ASSERT_EQ(detector.followedCount(), 2);
        QImage next = c.next;
        EXPECT_EQ(detector.detect(wrap(next), 1.0 / 30).size(), c.hands);
    }
}

TEST(HandDetector, FindsANewHandWithinAFifthOfASecond)
{
    // While one hand is followed the palm detector rests between searches. The worst moment
    // for a second hand to come is the frame after a search.
    struct Case { const char *name; double framesPerSecond; };
    const Case cases[] = {{"30 frames a second", 30}, {"60 frames a second", 60}, {"12 frames a second", 12}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const double step = 1 / c.framesPerSecond;
        HandDetector detector(options());
        QImage one = deskWithHands({QPoint(330, 380)}, 260);
        QImage two = deskWithHands({QPoint(330, 380), QPoint(950, 340)}, 260);
        double t = 0;
        int frames = 0;
        for (; frames < 12; ++frames, t += step)
            ASSERT_EQ(detector.detect(wrap(one), t).size(), 1u) << t;
        // A search on the first frame 0.1 s after the last one; so not on every frame at 30 or more.
        EXPECT_GE(detector.palmSearches(), int(frames * step / (0.1 + step)));
        if (c.framesPerSecond >= 30) {
            EXPECT_LE(detector.palmSearches(), frames / 2);
        }
        for (int before = detector.palmSearches(); detector.palmSearches() == before; t += step)
            ASSERT_EQ(detector.detect(wrap(one), t).size(), 1u);
        const double appeared = t;
        std::optional<double> foundAt;
        for (; t < appeared + 1 && !foundAt; t += step) {
            if (detector.detect(wrap(two), t).size() == 2)
                foundAt = t;
        }
        ASSERT_TRUE(foundAt.has_value());
        EXPECT_LE(*foundAt - appeared, 0.2 + 1e-9);
    }
}

TEST(HandDetector, FindsNoHandOnAnEmptyOrPaperDesk)
{
    struct Case { const char *name; QImage frame; };
    const Case cases[] = {{"bare desk", emptyDesk()}, {"question sheet", deskWithPaper()}};
    HandDetector detector(options());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QImage frame = c.frame;
        EXPECT_TRUE(detector.detect(wrap(frame), 0).empty());
        EXPECT_EQ(detector.followedCount(), 0);
    }
}

TEST(HandDetector, MissingOrBrokenModelsFindNothingAndSayItOnce)
{
    QTemporaryDir empty;
    QTemporaryDir broken;
    // The real files cut short: readable, but not whole models.
    for (const QString &name : {QStringLiteral("handdetect.onnx"), QStringLiteral("handlandmark-lite.onnx")}) {
        QFile whole(QDir(models).filePath(name));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile cut(QDir(broken.path()).filePath(name));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(whole.size() / 2));
    }
    for (const QTemporaryDir *folder : {&empty, &broken}) {
        SCOPED_TRACE(folder->path().toStdString());
        s_handMessages = 0;
        const QtMessageHandler previous = qInstallMessageHandler(countHandMessages);
        HandDetector first(options(folder->path()));
        HandDetector second(options(folder->path()));
        QImage frame = deskWithHands({QPoint(640, 360)});
        const QList<Hand21> hands = ImageWork::hands(frame, 0, second);
        qInstallMessageHandler(previous);

        EXPECT_FALSE(first.isReady());
        EXPECT_TRUE(first.detect(wrap(frame), 0).empty());
        EXPECT_TRUE(hands.isEmpty());
        EXPECT_EQ(s_handMessages, 1);
    }
}

TEST(ImageWorkHands, GivesTrackedHandsNormalisedToThePicture)
{
    HandDetector detector(options());
    // Full HD: cut down to 960 first, which the normalised joints do not show.
    QImage frame = deskWithHands({QPoint(640, 360)}).scaled(1920, 1080);
    const QList<Hand21> hands = ImageWork::hands(frame, 0, detector);
    ASSERT_EQ(hands.size(), 1);
    const Hand21 &hand = hands.first();
    EXPECT_TRUE(hand.tracked());
    EXPECT_EQ(hand.joints().size(), 21);
    // The glyph shows a palm with the thumb on the right: a right hand.
    EXPECT_EQ(hand.chirality(), u"right");
    const HandJoint wrist = hand.stored(J::Wrist);
    const HandJoint tip = hand.stored(J::MiddleTip);
    EXPECT_NEAR(wrist.x, 0.47, 0.05);
    EXPECT_NEAR(wrist.y, 0.65, 0.05);
    EXPECT_NEAR(tip.x, 0.5, 0.05);
    EXPECT_NEAR(tip.y, 0.32, 0.05);
    EXPECT_GE(wrist.confidence, 0.5);
    EXPECT_EQ(wrist.confidence, tip.confidence);
    EXPECT_TRUE(ImageWork::hands(QImage(), 1, detector).isEmpty());
}

TEST(ImageWorkHands, UntrackedHandsAreLeftOut)
{
    HandDetector::Found inside;
    for (int j = 0; j < HandGeometry::jointCount; ++j)
        inside.joints[size_t(j)] = {100.0f + float(j), 100.0f};
    inside.presence = 0.9f;
    HandDetector::Found offPicture = inside;
    for (auto &p : offPicture.joints)
        p.x += 2000;
    HandDetector::Found faint = inside;
    faint.presence = 0.2f;
    const QList<Hand21> hands = HandDetector::toHands({offPicture, inside, faint}, 1280, 720);
    ASSERT_EQ(hands.size(), 1);
    EXPECT_NEAR(hands.first().stored(J::ThumbTip).x, 104.0 / 1280, 1e-6);
    EXPECT_NEAR(hands.first().stored(J::ThumbTip).y, 100.0 / 720, 1e-6);
    EXPECT_TRUE(HandDetector::toHands({inside}, 0, 0).isEmpty());
}
