#pragma once
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// The automation copilot. First stage: a snapshot of desk facts filled in by the caller, and
// the pure rules that name what is wrong with it. Second stage: one decision from those codes.
// No state, no I/O, any thread.
namespace AiAutomationCopilot {

// The default describes a healthy desk with an iPhone on the cable.
struct SnapshotInput {
    QString platformName = QStringLiteral("Linux");
    QString appMode = QStringLiteral("desk_master");
    QString role = QStringLiteral("guest_local");
    bool audioRouteLocked = false;
    bool cameraGeoLocked = false;
    QString usbDeviceBrand;              // "Apple", "HUAWEI"
    QString usbDeviceModel;
    QString usbDeviceType = QStringLiteral("ios"); // "ios" or "android"
    QString usbDeviceSerial;             // leaves the rules only through maskSerial
    bool adbAuthorized = true;
    // "cam:<n>" or "pc_local_cam" is a camera of the computer; "none" is no source.
    QString activeVideoSource = QStringLiteral("phone_usb");
    bool streamConnected = true;
    double fps = 30.0;
    double brightnessMean = 120.0;       // below 15 counts as black
    bool onStand = true;
    int currentRotationDeg = 0;
    std::optional<int> ocrDetectedTextDeg; // 90, 180, 270: the paper's text lies rotated
    bool strategyReady = true;
    QString activeSpeakerName = QStringLiteral("Built-in Output");
    bool micPermissionOk = true;
    // Repetition counters; the caller counts, the rules compare with fixed thresholds.
    int repeatedTtsClicks = 0;
    int repeatedBoxCancels = 0;
    int repeatedEmptyAsr = 0;
    int manualRotateClicks = 0;
    int linkRetryCount = 0;

    bool operator==(const SnapshotInput &) const = default;
};

// Ordered anomaly codes, empty for a healthy desk. Stages: picture (at most one),
// rotation, voice (at most one), then each frustration counter.
[[nodiscard]] QStringList detectAnomalies(const SnapshotInput &input);
// 90, 180 or 270 degrees: the paper's text lies rotated. 0, 360, -90 and none do not count.
[[nodiscard]] bool isRotatedText(const std::optional<int> &degrees);
// An output device that is probably a monitor without speakers: "LG UltraFine" -> true.
[[nodiscard]] bool isSuspectedMonitorSpeaker(const QString &deviceName);
// The only form in which a serial is shown: " C39XK12 " -> "****XK12"; "AB12" stays.
[[nodiscard]] QString maskSerial(const QString &serial);
// The text hashed by computeFingerprint: codes|brand|model|source|degrees|speaker.
[[nodiscard]] QString fingerprintText(const SnapshotInput &input);
// 16 lowercase hex digits: the first 8 bytes of SHA-256 over fingerprintText.
[[nodiscard]] QString computeFingerprint(const SnapshotInput &input);
// A test snapshot by scenario word ("webcam", "upside", "hdmi", "iphone", "black" ...);
// any other word gives the default snapshot.
[[nodiscard]] SnapshotInput injectSnapshot(const QString &scenario);
// One JSON line describing the snapshot for a model call: user, device list, device
// state and the pre-screened codes. The serial is masked.
[[nodiscard]] QByteArray snapshotJson(const SnapshotInput &input, const std::optional<QStringList> &anomalies = {});

// The second stage: one decision from the anomaly codes, either a validated model reply or
// the rule table.

// One action the copilot may offer.
struct ActionSpec {
    QString id;
    QString label;                 // the button text; empty for "NONE"
    bool allowSilentAuto = false;  // may run without asking
    QSet<QString> locksRespected;  // "camera_geo_locked", "audio_route_locked"
    bool operator==(const ActionSpec &) const = default;
};

// The ten allowed actions by id.
[[nodiscard]] const QHash<QString, ActionSpec> &allowedActions();

struct CopilotDecision {
    QString status = QStringLiteral("HEALTHY");            // "HEALTHY", "SILENT_ERROR", "BLOCKED"
    bool needNotify = false;
    double confidence = 1.0;
    QString executionMode = QStringLiteral("GUIDE_ONLY");  // "SILENT_AUTO", "ASK_USER", "GUIDE_ONLY"
    QString actionId = QStringLiteral("NONE");
    QString actionParam;
    QString userTitle;
    QString userMessage;
    QString why;
    QStringList anomalies;
    QString gateReason;

    // The action's button text, empty for "NONE" or an unknown id.
    [[nodiscard]] QString buttonLabel() const;
    bool operator==(const CopilotDecision &) const = default;
};

// The fixed system prompt of the model call: ten lines, no trailing line break.
[[nodiscard]] const QString &systemPrompt();

// Validates a model reply field by field; an unusable reply gives the rule decision with
// "invalid_llm_json", "malformed_llm_json" or "empty_user_message". Without codes given,
// detectAnomalies of the snapshot is used.
[[nodiscard]] CopilotDecision parseCopilotResponse(const QString &reply, const SnapshotInput &input,
                                                   const std::optional<QStringList> &anomalies = {});
// The rule table, decided by the first anomaly code only.
[[nodiscard]] CopilotDecision fallbackRuleDecision(const SnapshotInput &input,
                                                   const std::optional<QStringList> &anomalies,
                                                   const QString &reason);

}
