#include "Gestures/GestureClipRecorder.h"
#include "Gestures/GestureEngine.h"
#include "LocalZone.h"
#include "Support/DeskVersion.h"
#include "Support/Epoch.h"
#include "Support/Files.h"
#include "Support/Geometry.h"
#include "Support/Json.h"
#include "Support/Printers.h"
#include "HandScript.h"

#include <QDir>
#include <QJsonArray>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

constexpr double clipDt = 1.0 / 32;
constexpr double clipBase = 800000000; // seconds since 2001

// Both hands open, pinch for 18 pictures (the box starts at the 11th), then open to send.
QList<Hand21> picture(int i)
{
    const auto pose = i == 0 || i >= 15 ? HandScript::open : HandScript::pinch;
    return {HandScript::hand({0.2, 0.3}, pose), HandScript::hand({0.6, 0.5}, pose)};
}

// The hands a clip frame holds, as the detector would hand them over again.
QList<Hand21> handsOf(const QJsonObject &frame)
{
    QList<Hand21> hands;
    for (const QJsonValue &value : frame.value("hands").toArray()) {
        const QJsonObject row = value.toObject();
        const QJsonArray p = row.value("p").toArray();
        const QJsonArray c = row.value("c").toArray();
        QHash<VisionJointName, HandJoint> joints;
        for (int j = 0; j < VisionJointNames::count; ++j) {
            const QJsonArray xy = p.at(j).toArray();
            joints.insert(VisionJointName(j), {xy.at(0).toDouble(), xy.at(1).toDouble(), c.at(j).toDouble()});
        }
        const QString id = row.value("id").toString();
        hands.append(*Hand21::fromJoints(joints, id.startsWith(u'h') ? QStringLiteral("unknown") : id));
    }
    return hands;
}

}

TEST(EngineClips, AnEngineSendBecomesAReplayableClip)
{
    LocalZone zone("UTC");
    const QString root = zone.env().root() + QStringLiteral("/clips");
    // The desk stamps its clips with its own version; the engine only feeds them.
    const QString version = GestureClipRecorder::appVersionText(DeskVersion::marketing(), DeskVersion::buildNumber());
    GestureClipRecorder recorder(root, Clock::system(), {version});
    GestureEngine engine(true, false, GestureRules::builtIn());
    engine.setClipSink(&recorder);

    std::optional<BoxEvent> sent;
    int i = 0;
    for (; i < 20 && !sent; ++i) {
        const auto e = engine.step(picture(i), clipBase + i * clipDt);
        if (e && e->kind == BoxEvent::Kind::Commit)
            sent = e;
    }
    ASSERT_TRUE(sent);
    // A second of open hands after the send closes its clip.
    for (int k = 0; k <= 32; ++k, ++i)
        engine.step(picture(i), clipBase + i * clipDt);

    const QString day = root + u'/' + QDateTime::fromSecsSinceEpoch(qint64(clipBase) + Epoch::unixOf2001, QTimeZone::utc())
                                          .toString(QStringLiteral("yyyyMMdd"));
    const QStringList files = QDir(day).entryList({"*.json"}, QDir::Files, QDir::Name);
    // The start, then the send, each named by its own moment.
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    EXPECT_TRUE(files.at(0).endsWith(QStringLiteral("-343_start.json")));
    EXPECT_TRUE(files.at(1).endsWith(QStringLiteral("-593_send.json")));
    const QJsonObject clip = Json::parseObject(Files::readAll(day + u'/' + files.at(1)).bytes).value_or(QJsonObject());
    EXPECT_EQ(clip.value("extra").toObject().value("source"), QJsonValue("VirtualClutch-0ms-PinchRelease"));
    EXPECT_EQ(clip.value("app_version"), QJsonValue(DeskVersion::marketing() + QStringLiteral(" (") + DeskVersion::buildNumber() + u')'));
    const QJsonArray rect = clip.value("rect").toArray();
    ASSERT_EQ(rect.size(), 4);
    EXPECT_TRUE(GeometryNear::near(QRectF(rect[0].toDouble(), rect[1].toDouble(), rect[2].toDouble(), rect[3].toDouble()),
                                   sent->rect));

    // Fed back into a fresh engine, the clip's pictures send the same box.
    const QJsonArray frames = clip.value("frames").toArray();
    ASSERT_EQ(frames.first().toObject().value("phase"), QJsonValue("IDLE"));
    ASSERT_EQ(frames.first().toObject().value("hands").toArray().size(), 2);
    GestureEngine replay(true, false, GestureRules::builtIn());
    std::optional<BoxEvent> replayed;
    for (const QJsonValue &f : frames) {
        const QJsonObject frame = f.toObject();
        const auto e = replay.step(handsOf(frame), frame.value("t").toDouble() - double(Epoch::unixOf2001));
        if (e && e->kind == BoxEvent::Kind::Commit)
            replayed = e;
    }
    ASSERT_TRUE(replayed);
    EXPECT_TRUE(GeometryNear::near(replayed->rect, sent->rect, 1e-3));
}
