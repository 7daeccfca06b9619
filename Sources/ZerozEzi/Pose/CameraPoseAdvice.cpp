/*
 * Builds camera-pose advice, words it for the user and for a debug line, and carries it to and
 * from JSON. make() normalises its input: it snaps both rotations and fills in phone settings left
 * open. fromJson() bypasses make() and either returns a full copy of the stored fields or rejects
 * the object as a whole. toJson() and fromJson() share their key names, so these must change
 * together.
 */
#include "Pose/CameraPoseAdvice.h"
#include "Pose/CameraPoseDetector.h"

#include <QJsonValue>
#include <cmath>
#include <limits>

namespace {

QString dirText(const std::optional<PoseDir> &dir)
{
    return dir ? PoseDirs::toString(*dir) : QStringLiteral("—");
}

std::optional<int> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // 90.0 gives 90, while 90.5 or 3000000000 gives nothing. The range test has to come before the
    // cast, because converting a double that does not fit into int is undefined behaviour.
    if (std::trunc(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(d);
}

// Keeps a missing direction apart from an unusable one: ok with an empty dir means none was given,
// which is valid, while ok as false makes fromJson() reject the whole object.
struct DirectionRead {
    bool ok = true;
    std::optional<PoseDir> dir;
};

// Absent or null reads as no direction; a present text must name one.
DirectionRead direction(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    // A number or an unknown name leaves dir empty, and that turns ok false.
    const auto dir = value.isString() ? PoseDirs::fromString(value.toString()) : std::nullopt;
    return {dir.has_value(), dir};
}

}

CameraPoseAdvice CameraPoseAdvice::make(std::optional<PoseDir> camera, std::optional<PoseDir> screen,
                                        double confidence, const QString &source, const QString &reason,
                                        int suggestedRotation, int suggestedRotationDelta,
                                        std::optional<bool> suggestedPhoneFlip180,
                                        std::optional<bool> suggestedPhoneFollowGravity)
{
    CameraPoseAdvice advice;
    advice.camera = camera;
    advice.screen = screen;
    advice.confidence = confidence;
    advice.source = source;
    advice.reason = reason;
    advice.suggestedRotation = CameraPoseDetector::snapRotation(suggestedRotation);
    advice.suggestedRotationDelta = CameraPoseDetector::snapRotation(suggestedRotationDelta);
    // Derives the flip from the snapped rotation, so the snapping above must come first.
    // value_or() replaces only an absent value: an explicit false stays false whatever the
    // rotation.
    advice.suggestedPhoneFlip180 =
        suggestedPhoneFlip180.value_or(CameraPoseDetector::phoneFlip180(advice.suggestedRotation));
    advice.suggestedPhoneFollowGravity = suggestedPhoneFollowGravity.value_or(false);
    return advice;
}

// Built once on first use and then shared; the language makes this initialisation thread-safe, and
// the reference stays valid until the program's static objects are destroyed. The explicit false
// for the flip keeps it from being derived from the rotation of 0.
const CameraPoseAdvice &CameraPoseAdvice::unknown()
{
    static const CameraPoseAdvice advice = make(
        std::nullopt, std::nullopt, 0, QStringLiteral("unknown"),
        QStringLiteral("无法判断机位：请把手放到桌面上可见区域（未见手，OCR 也不足）"), 0, 0, false, false);
    return advice;
}

// The wording equals that of PhoneOrientationCaption::text() for the same two switches, so a
// change here needs the same change there.
QString CameraPoseAdvice::phoneUICaption() const
{
    if (suggestedPhoneFlip180) {
        return suggestedPhoneFollowGravity ? QStringLiteral("倒置横屏 (充电口在左侧 · 270°) · 重力开着也锁左侧")
                                           : QStringLiteral("倒置横屏 (充电口在左侧 · 270°)");
    }
    return suggestedPhoneFollowGravity ? QStringLiteral("屏幕方向跟随重力感应")
                                       : QStringLiteral("标准横屏 (充电口在右侧 · 90°)");
}

QString CameraPoseAdvice::debugLine() const
{
    // All nine texts go into one arg() call, which fills the markers in a single pass. With
    // chained calls a "%1" inside the source or reason would itself be taken for a marker. A
    // confidence of 0.876 shows as 0.88.
    return QStringLiteral("[%1] cam=%2 screen=%3 conf=%4 rot=%5Δ%6 %7 %8 · %9")
        .arg(source, dirText(camera), dirText(screen), QString::asprintf("%.2f", confidence),
             QString::number(suggestedRotation), QString::number(suggestedRotationDelta),
             suggestedPhoneFlip180 ? QStringLiteral("phone180") : QStringLiteral("phoneStd"),
             suggestedPhoneFollowGravity ? QStringLiteral("gravOn") : QStringLiteral("gravOff"), reason);
}

QJsonObject CameraPoseAdvice::toJson() const
{
    QJsonObject object{
        {QStringLiteral("confidence"), confidence},
        {QStringLiteral("source"), source},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("suggestedRotation"), suggestedRotation},
        {QStringLiteral("suggestedRotationDelta"), suggestedRotationDelta},
        {QStringLiteral("suggestedPhoneFlip180"), suggestedPhoneFlip180},
        {QStringLiteral("suggestedPhoneFollowGravity"), suggestedPhoneFollowGravity},
    };
    // An unknown direction leaves its key out instead of storing null; direction() reads either
    // form as none, so the round trip holds.
    if (camera)
        object.insert(QStringLiteral("camera"), PoseDirs::toString(*camera));
    if (screen)
        object.insert(QStringLiteral("screen"), PoseDirs::toString(*screen));
    return object;
}

std::optional<CameraPoseAdvice> CameraPoseAdvice::fromJson(const QJsonObject &object)
{
    const auto camera = direction(object, QStringLiteral("camera"));
    const auto screen = direction(object, QStringLiteral("screen"));
    const QJsonValue confidence = object.value(QStringLiteral("confidence"));
    const QJsonValue source = object.value(QStringLiteral("source"));
    const QJsonValue reason = object.value(QStringLiteral("reason"));
    const auto rotation = wholeNumber(object.value(QStringLiteral("suggestedRotation")));
    const auto delta = wholeNumber(object.value(QStringLiteral("suggestedRotationDelta")));
    const QJsonValue flip = object.value(QStringLiteral("suggestedPhoneFlip180"));
    const QJsonValue gravity = object.value(QStringLiteral("suggestedPhoneFollowGravity"));
    // One missing or mistyped field is enough to reject the object; only the two directions may be
    // absent. The flags must be real booleans, so a 1 in place of true is refused.
    if (!camera.ok || !screen.ok || !confidence.isDouble() || !source.isString() || !reason.isString() || !rotation
        || !delta || !flip.isBool() || !gravity.isBool()) {
        return std::nullopt;
    }
    // Stored values come back as written, without snapping again.
    CameraPoseAdvice advice;
    advice.camera = camera.dir;
    advice.screen = screen.dir;
    advice.confidence = confidence.toDouble();
    advice.source = source.toString();
    advice.reason = reason.toString();
    // The check above guarantees that both optionals hold a value here.
    advice.suggestedRotation = *rotation;
    advice.suggestedRotationDelta = *delta;
    advice.suggestedPhoneFlip180 = flip.toBool();
    advice.suggestedPhoneFollowGravity = gravity.toBool();
    return advice;
}
