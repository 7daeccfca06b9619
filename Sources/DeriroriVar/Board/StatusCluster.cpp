/*
 * Turns one Facts snapshot into the words and colours of the top bar's chips and the hardware
 * card, keeping no state between calls. hardwareRows gathers the texts of the detail functions and
 * lays them out in the order HardwareDetailCopy::labels gives. linkWaiting has to run before the
 * others, since its result is stored in Facts and read by linkChip, connectionLive and
 * hardwareRows. Some choices are made from finished text: rateColours and mutedValue compare it
 * with the shared constants, so wording and colour must change together.
 */
#include "Board/StatusCluster.h"

#include "DeskShell/HardwareDetailCopy.h"
#include "Imaging/HandModels.h"
#include "Speech/DeskMeansReading.h"
#include "Views/DeskChrome.h"

#include <QHash>

#include <cstdio>

namespace StatusCluster {

namespace {

const QString closed = QStringLiteral("已关闭");

// printf's rounding, as the chips have always shown it.
QString formatted(const char *format, double value)
{
    // snprintf writes at most 63 characters and the closing zero, so an overlong number is cut
    // instead of running past the buffer.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromUtf8(text);
}

// The match is exact and case-sensitive, so an empty or unfamiliar route falls through to the
// missing text.
QString byRoute(const QString &route, const QString &phone, const QString &computer)
{
    if (route == QLatin1String("phone"))
        return phone;
    if (route == QLatin1String("computer"))
        return computer;
    return HardwareDetailCopy::missing;
}

} // namespace

bool linkWaiting(bool livePicture, bool usbDeviceSeen, bool networkControlUp, bool usbControlOpen, bool usbVideoOpen)
{
    // A live picture has to rule out waiting first, because its own channels may be open and would
    // otherwise count as a link still on the way.
    return !livePicture && (usbDeviceSeen || networkControlUp || usbControlOpen || usbVideoOpen);
}

QString linkChip(const Facts &facts)
{
    if (facts.livePicture) {
        switch (facts.source) {
        case PictureSource::IPhone: return QStringLiteral("iPhone");
        case PictureSource::Android: return QStringLiteral("安卓");
        case PictureSource::UsbCamera: return QStringLiteral("摄像头");
        case PictureSource::Unknown: break;
        }
        return QStringLiteral("手机");
    }
    return facts.linkWaiting ? QStringLiteral("USB·等待") : notLinked;
}

bool connectionLive(const Facts &facts)
{
    return facts.livePicture || facts.linkWaiting;
}

QString speedChip(const Facts &facts)
{
    if (!facts.livePicture)
        return noRate;
    // Lag wins over rate: 38.6 ms at 12 frames shows 39ms, and with a lag of 0 the same rate shows
    // 12帧.
    if (facts.latencyMs > 0)
        return formatted("%.0fms", facts.latencyMs);
    if (facts.fps > 0)
        return formatted("%.0f", facts.fps) + QStringLiteral("帧");
    return noRate;
}

QString gestureChip(qint64 handCount)
{
    if (handCount < 1)
        return QStringLiteral("21点");
    return QStringLiteral("21·") + QString::number(handCount);
}

QString resolutionDetail(const Facts &facts)
{
    if (facts.livePicture && facts.frameWidth > 0 && facts.frameHeight > 0)
        return QString::number(facts.frameWidth) + QStringLiteral("×") + QString::number(facts.frameHeight);
    return HardwareDetailCopy::missing;
}

QString rateDetail(const Facts &facts)
{
    // Written as !(fps > 0) so that NaN is turned away along with zero and negative rates. A lag
    // alone is not enough here: with fps 0 and 39 ms the chip shows 39ms while this row shows the
    // missing text.
    if (!facts.livePicture || !(facts.fps > 0))
        return HardwareDetailCopy::missing;
    QString detail = formatted("%.1f", facts.fps) + QStringLiteral(" 帧/秒");
    if (facts.latencyMs > 0)
        detail += QStringLiteral(" · 取帧 ") + formatted("%.0fms", facts.latencyMs);
    return detail;
}

QString gestureDetail(const Facts &facts)
{
    // A tracked hand settles the row before models or stream are looked at. After that the models
    // come before the picture, so when both are absent the row names the state of the models.
    if (facts.handCount >= 1)
        return QString::number(facts.handCount) + QStringLiteral("手追踪");
    if (facts.handModels != HandModels::State::Ready)
        return HandModels::notReadyLine(facts.handModels);
    return facts.streaming ? QStringLiteral("就绪") : DeskMeansReading::noPictureLine;
}

QString recognizerDetail(const QString &asrRoute)
{
    return byRoute(asrRoute, QStringLiteral("手机识别"), QStringLiteral("电脑识别"));
}

QString ttsDetail(const QString &ttsRoute)
{
    return byRoute(ttsRoute, QStringLiteral("手机朗读"), QStringLiteral("电脑朗读"));
}

QString peripheral(bool enabled, const QString &route)
{
    if (!enabled)
        return closed;
    return byRoute(route, QStringLiteral("手机"), QStringLiteral("电脑"));
}

QString kindDetail(const Facts &facts)
{
    // A USB camera returns here, so the Wi-Fi flag has no say in its text.
    if (facts.source == PictureSource::UsbCamera)
        return PictureSources::name(facts.source);
    const QString phone = facts.source == PictureSource::Unknown ? QStringLiteral("手机") : PictureSources::name(facts.source);
    return (facts.wifiPicture ? QStringLiteral("Wi-Fi · ") : QStringLiteral("USB 有线 · ")) + phone;
}

QList<Row> hardwareRows(const Facts &facts)
{
    const bool linked = connectionLive(facts);
    QString state = HardwareDetailCopy::missing;
    if (facts.livePicture)
        state = QStringLiteral("已连接");
    else if (facts.linkWaiting)
        state = QStringLiteral("等待画面");
    QString microphone = peripheral(facts.micEnabled, facts.audioInput);
    // Compares with the very word peripheral returns for the computer route, so the two must
    // change together. A microphone that is switched off already reads 已关闭 and keeps that text
    // even when the computer lists none.
    if (microphone == QStringLiteral("电脑") && !facts.computerMic)
        microphone = noMicrophone;
    const QHash<QString, QString> values{
        {QStringLiteral("硬件类型"), linked ? kindDetail(facts) : HardwareDetailCopy::missing},
        {QStringLiteral("分辨率"), resolutionDetail(facts)},
        {QStringLiteral("麦克风"), microphone},
        {QStringLiteral("扬声器"), peripheral(facts.speakerEnabled, facts.speakerRoute)},
        {QStringLiteral("连接状况"), state},
        {QStringLiteral("电量"), facts.batteryLine},
        {QStringLiteral("速率"), rateDetail(facts)},
        {QStringLiteral("语音识别"), recognizerDetail(facts.asrRoute)},
        {QStringLiteral("朗读"), ttsDetail(facts.ttsRoute)},
        {QStringLiteral("21点手势"), gestureDetail(facts)},
    };
    QList<Row> rows;
    // The labels decide the order and number of rows. A label without an entry in values shows the
    // missing text, and an entry whose key is not among the labels is dropped, so a reworded label
    // must change in both places.
    for (const QString &label : HardwareDetailCopy::labels())
        rows.append({label, values.value(label, HardwareDetailCopy::missing)});
    return rows;
}

bool mutedValue(const QString &value)
{
    return value == HardwareDetailCopy::missing || value == closed || value == noMicrophone || value == HandModels::missingLine
        || value == HandModels::unusableLine || value == HandModels::checkingLine || value == DeskMeansReading::noPictureLine;
}

BoardMath::ChipColours linkColours(bool connectionLive)
{
    if (connectionLive)
        return {DeskChrome::liveBg(), DeskChrome::liveBorder(), DeskChrome::green()};
    return {DeskChrome::card(), DeskChrome::border(), DeskChrome::muted()};
}

BoardMath::ChipColours gestureColours(const Facts &facts)
{
    // A tracked hand skips the muted colours whatever the models and the stream say.
    if (facts.handCount < 1 && !handsSeen(facts))
        return {DeskChrome::card(), DeskChrome::border(), DeskChrome::muted()};
    return BoardMath::gestureChip(facts.handCount);
}

bool handsSeen(const Facts &facts)
{
    return facts.handModels == HandModels::State::Ready && facts.streaming;
}

QString gestureHelp(const Facts &facts)
{
    if (handsSeen(facts))
        return pinchHelp;
    return DeskMeansReading::unseenReason(facts.handModels, facts.streaming)
        + QStringLiteral("，认不出手势。用鼠标在题目上拖出框，松开就发送。");
}

BoardMath::ChipColours rateColours(const QString &speedChip)
{
    // Takes the result of speedChip, so 39ms and 12帧 both turn amber and the noRate text alone is
    // muted.
    if (speedChip == noRate)
        return {DeskChrome::card(), DeskChrome::border(), DeskChrome::muted()};
    return {DeskChrome::amberBg(), DeskChrome::amberBorder(), DeskChrome::amberText()};
}

} // namespace StatusCluster
