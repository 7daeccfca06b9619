#pragma once
#include "DeskShell/DeskPermissions.h"
#include "Dialog/EnergyBarge.h"
#include "Gestures/BoxHandles.h"
#include "Mentor/ParentFlow.h"
#include "Records/DeskSettings.h"
#include "Records/ParentRecord.h"
#include "Transport/PendingStill.h"
#include "Transport/PhoneWakeLaunch.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <optional>

// The session's unpublished state, by concern. Main thread only, like the state objects; no
// view observes it. Generations (UUIDs, counters) let late results of an older run be dropped.
namespace SessionPlain {

// Earlier than any time the desk sees, so every "long enough since" check passes at start.
[[nodiscard]] inline QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

struct Start {
    bool booted = false;
    bool networkWired = false;
    bool keyLoadStarted = false;
    QString apiKey;
    bool firstRunScheduled = false;
    bool firstRunDelayDone = false;
    bool firstRunDecided = false;
    bool firstRunWaitSettings = false;
    QUuid firstRunToken = QUuid::createUuid();
    bool setupGuideHold = false;
    std::optional<DeskSettings> settingsSnapshot; // taken when a settings edit begins
    bool importPanelOpen = false;
    // No privacy permissions here: a device that opens counts as authorised until the
    // permission check says otherwise.
    DeskAuth speechAuth = DeskAuth::Authorized;
    DeskAuth microphoneAuth = DeskAuth::Authorized;
};

// The mouse edit of a committed box.
struct BoxEdit {
    QUuid id;
    BoxHandle handle = BoxHandle::Body;
    QRectF startRect;
    QPointF anchor; // where the press began, normalised
    bool operator==(const BoxEdit &) const = default;
};

struct Picture {
    std::optional<QImage> pictureSource; // un-oriented: sample page, import or last frame
    std::optional<QImage> staticImportFrame;
    qint64 liveOrientToken = 0;
    qint64 liveFrames = 0;
    bool seeingHands = false;
    qint64 lastHandProofCount = -1;
    QDateTime lastGestureDraftProof = distantPast();
    QDateTime lastGestureSeeProof = distantPast();
    QDateTime lastChatGestureScrollProof = distantPast();
    qint64 lastTrackedForCommit = 0;
    QString lastGestureTickKey;
    bool seeingPaper = false;
    QDateTime lastPaperPictureAt = distantPast();
    bool mouseDrag = false;
    std::optional<BoxEdit> boxEdit;
    qint64 pointerGeneration = 0;
    QDateTime lastMouseDragAt = distantPast();
    bool closingChatForDraw = false; // the drawer closes because drawing began
    bool poseEntrySawPicture = false;
    QDateTime poseEntryMarkLog = distantPast();
    qint64 poseEntryAttempts = 0;
    bool poseEntryFromWatch = false;
    bool poseEntryPreviewArmed = false;
    std::optional<QString> poseStatusHold;
    QDateTime poseStatusHoldUntil = distantPast();
    // The waiter of a requested full-resolution still: (JPEG, is a fallback).
    PendingStill pendingStill;
};

struct Chat {
    QUuid askGeneration = QUuid::createUuid();
    QUuid imageSolveToken = QUuid::createUuid();
    std::optional<QUuid> liveHistoryID;
    bool shotSaveOpen = false;
    qint64 shotStatusToken = 0;
    double boardWidth = 0;
    double boardHeight = 0;
};

struct Phone {
    QString phoneMode;
    QString lastPhoneModeSeen;
    QDateTime boardHoldoffUntil = distantPast();
    QDateTime boardJpegAt = distantPast();
    bool wantPhoneBoard = false;
    bool masterMenuWon = false;
    QDateTime explicitLaunchUntil = distantPast();
    QDateTime lastBoardFrameAt = distantPast();
    std::optional<PhoneWakeLaunch::Outcome> wakeAttempt;
    QUuid wakeToken = QUuid::createUuid();
    qint64 wakeTriesThisEdge = 0;
    bool wakeTapPosted = false;
    bool connectSessionActive = false;
    QDateTime lastPhoneWakeAt = distantPast();
    bool autoConnectArmed = false;
    bool pendingCameraRestart = false;
    QString updateOfferURL;
    QString updateOfferSHA256;
    QUuid checkupToken = QUuid::createUuid();
    QUuid updateToken = QUuid::createUuid();
};

// Routes saved on disk while a hearing test forces others.
struct HearTestRoutes {
    QString tts;
    QString speaker;
    bool enabled = false;
    bool muted = false;
    bool cascading = false;
    bool operator==(const HearTestRoutes &) const = default;
};

struct Speech {
    QUuid speechToken = QUuid::createUuid();
    std::optional<QString> phoneSpeakID;
    QString phoneFallbackText;
    std::optional<QUuid> phoneFallbackMessage;
    qint64 phoneSpeakEpoch = 0;
    std::optional<quint32> speechOutputHeld;
    bool dictationEngineUsed = false;
    bool tapInstalled = false;
    bool bargeTap = false;
    EnergyBargeMeter bargeMeter;
    QUuid bargeArmToken = QUuid::createUuid();
    bool cascading = false;
    std::optional<HearTestRoutes> hearTestDiskRoutes;
    QString voiceTrigger;
    bool phoneTextWait = false;
    qint64 voiceGeneration = 0;
    qint64 voiceDraftSerial = 0;
    qint64 voiceProofPartial = 0;
    qint64 voiceProofFinal = 0;
    QDateTime voiceProofAt = distantPast();
    bool voiceSttErrorNoted = false;
    qint64 voiceTaskEpoch = 0;
    bool voiceSttRetried = false;
    bool commandHoldArmed = false;
    bool commandHoldActive = false;
    qint64 commandHoldGeneration = 0;
};

struct Parent {
    ParentRecord parentRecord;
    ParentFlow parentFlow; // rebuilt from parentRecord at boot
    quint16 parentActivePort = 0;
    bool parentListenUp = false;
    QDateTime parentClock;
    QString parentRequestID;
};

} // namespace SessionPlain
