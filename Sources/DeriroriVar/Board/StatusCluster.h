#pragma once
#include "Board/BoardMath.h"
#include "Imaging/HandModels.h"
#include "PhoneLink/PictureSource.h"

#include <QList>
#include <QString>

// What the top bar's three status chips and the hardware card say: the phone link, the
// picture rate, the hand tracking and the ten hardware and speech rows.
namespace StatusCluster {

// What the chips and the card read; one snapshot per render.
struct Facts {
    bool livePicture = false;    // no sample page and a camera picture present
    bool streaming = false;      // a phone or camera streams: the only picture hands are seen in
    bool linkWaiting = false;    // a link is being made but no picture is live
    PictureSource source = PictureSource::Unknown; // what brings the picture, as far as known
    bool wifiPicture = false;                      // the phone's picture comes over Wi-Fi
    double latencyMs = 0;
    double fps = 0;
    qint64 frameWidth = 0;
    qint64 frameHeight = 0;
    qint64 handCount = 0;
    HandModels::State handModels = HandModels::State::Ready; // what the tracker found of its models
    bool micEnabled = true;
    QString audioInput;
    bool computerMic = true; // the computer lists a microphone
    bool speakerEnabled = true;
    QString speakerRoute;
    QString asrRoute;
    QString ttsRoute;
    QString batteryLine;
    bool operator==(const Facts &) const = default;
};

struct Row {
    QString label;
    QString value;
    bool operator==(const Row &) const = default;
};

inline const QString notLinked = QStringLiteral("未接");
inline const QString noRate = QStringLiteral("-ms");
// The microphone row when the computer's is picked but the computer lists none.
inline const QString noMicrophone = QStringLiteral("没有");

// False while a picture is live; else any sign of a link on the way, in the order given.
[[nodiscard]] bool linkWaiting(bool livePicture, bool usbDeviceSeen, bool networkControlUp, bool usbControlOpen,
                               bool usbVideoOpen);
// "iPhone" / "安卓" / "摄像头" ("手机" before the phone said which) while live, else "USB·等待"
// while waiting, else "未接".
[[nodiscard]] QString linkChip(const Facts &facts);
// Live or waiting: the link chip text is not "未接".
[[nodiscard]] bool connectionLive(const Facts &facts);
// Live with a lag: "39ms"; live without a lag but with a rate: "12帧"; else "-ms".
[[nodiscard]] QString speedChip(const Facts &facts);
// "21点" without hands, "21·2" with two.
[[nodiscard]] QString gestureChip(qint64 handCount);
// What brings the picture and over which link: "USB 有线 · 安卓手机", "Wi-Fi · iPhone",
// "USB 有线 · 手机" before the phone said which, "USB 摄像头".
[[nodiscard]] QString kindDetail(const Facts &facts);
// "1280×720" while live with a known size, else "未配置".
[[nodiscard]] QString resolutionDetail(const Facts &facts);
// "15.0 帧/秒 · 取帧 39ms", "12.4 帧/秒" without a lag, "未配置" while not live or no rate.
[[nodiscard]] QString rateDetail(const Facts &facts);
// "2手追踪" with hands, else "就绪" with the hand models there and a picture streaming, else
// "等待画面" without the picture, else "没有手部模型".
[[nodiscard]] QString gestureDetail(const Facts &facts);
[[nodiscard]] QString recognizerDetail(const QString &asrRoute);
[[nodiscard]] QString ttsDetail(const QString &ttsRoute);
// "已关闭" when off, else "手机" / "电脑" / "未配置" by the route.
[[nodiscard]] QString peripheral(bool enabled, const QString &route);
// The card's rows in the order of the hardware labels; the kind row names the link and what
// brings the picture ("USB 有线 · 安卓手机", "Wi-Fi · iPhone", "USB 摄像头"); the microphone row
// reads noMicrophone when the computer's is picked and the computer lists none.
[[nodiscard]] QList<Row> hardwareRows(const Facts &facts);
// A value shown in the muted colour: "未配置", "已关闭", "没有", "等待画面" and the hand models' lines.
[[nodiscard]] bool mutedValue(const QString &value);

[[nodiscard]] BoardMath::ChipColours linkColours(bool connectionLive);
// Green with hands tracked; cyan while the tracker loads the hand models in a picture that
// streams and sees no hand; else the muted colours of a chip that is off, as the card's row says.
[[nodiscard]] BoardMath::ChipColours gestureColours(const Facts &facts);
// Hands can be seen: the tracker loads the hand models and a picture streams.
[[nodiscard]] bool handsSeen(const Facts &facts);
// What the gesture chip's help says: how to box by hand where hands can be seen, else why they
// are not and that the mouse boxes.
[[nodiscard]] QString gestureHelp(const Facts &facts);
inline const QString pinchHelp = QStringLiteral("伸食指只瞄准；两手捏合，角是两只食指尖，松开定框。");
[[nodiscard]] BoardMath::ChipColours rateColours(const QString &speedChip);
}
