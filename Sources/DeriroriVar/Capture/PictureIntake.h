#pragma once
#include "Gestures/Hand21.h"
#include "Session/SessionController.h"
#include "Transport/StillClarityDesk.h"

#include <QByteArray>
#include <QImage>
#include <QList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class LocalUSBCamera;
struct DeskSettings;
class CameraDirectory;
struct PaperQuad;

// The road of every camera picture to the board: phone JPEGs through a one-slot mailbox to
// one decoder thread, pictures of a local camera straight in; each is oriented (off the main
// thread when it needs turning or sharpening), published with its frame rate, latency and
// size note, and handed to the hooks hung on the road — hands, paper, the automatic cut, the
// sharper still — each with its own throttle. Also puts the saved picture source into
// effect at boot. Main thread, except the arrival step.
class PictureIntake : public SessionController {
    Q_OBJECT
public:
    struct Config {
        // The computer's cameras; empty: the system's.
        std::shared_ptr<CameraDirectory> cameras;
        // Runs fn on the main thread after ms; empty: a timer.
        std::function<void(int ms, std::function<void()> fn)> later;
    };

    explicit PictureIntake(SessionStore &store, Config config = {});
    ~PictureIntake() override;

    void bootStep(BootStep step) override;

    // The arrival step of a phone JPEG, on the transport's thread (any thread): counted, then
    // decoded at once or left in the one slot while another is decoded. The store runs it for
    // every frame of the stream.
    void arrive(const QByteArray &jpeg) const;

    // A live picture (sample false): a decoded phone frame with its JPEG and arrival time, or
    // a local camera's picture without either.
    void accept(const QImage &image, const std::optional<QByteArray> &jpeg, std::optional<double> received);
    // The picture as the board shows it: live pictures turned, mirrored and sharpened as set;
    // the sample page and imports (sample true) only by quarter turns and never mirrored.
    [[nodiscard]] QImage orientedForPreview(const QImage &picture, bool sample) const;
    // Shows the current picture again after a picture setting changed.
    void reapplyPicture();
    // Ends an imported picture; with restoreSample the sample page comes back.
    void clearStaticImport(bool restoreSample);
    // What the picture before left on the board goes: paper, boxes, hands, laser and the delay.
    void forgetPictureMarks();
    // A new picture source from the settings' picture page, saved and applied; done once its
    // status line is written.
    [[nodiscard]] QCoro::Task<> saveVideoSource(QString pending);
    // A live paper detection's result: kept only with a confidence of 0.5 to 0.92; a live
    // quad outlives a second of misses.
    void applyLivePaper(const std::optional<PaperQuad> &quad);

    // Raises cutDue 2 s from now unless a cut is already pending.
    void scheduleCut();
    [[nodiscard]] bool cutPending() const { return m_cutPending; }

    [[nodiscard]] StillClarityDesk &clarity() { return *m_clarity; }
    [[nodiscard]] LocalUSBCamera &camera() { return *m_camera; }
    // Frames received from the transport so far, dropped ones included.
    [[nodiscard]] qint64 ingress() const;

Q_SIGNALS:
    // The hooks of later features: tracked hands (the gesture step), a live picture just
    // published (the camera-pose check), an automatic cut that is due, and the sample page
    // that should come back.
    void handsTracked(const QList<Hand21> &hands, double seconds);
    void livePicture(const QImage &shown, const std::optional<QByteArray> &jpeg);
    void cutDue();
    void samplePageWanted();

private:
    struct Arrival;
    static void arrive(Arrival &arrival, const QByteArray &jpeg);
    class Hosts;
    void acceptDecoded(std::optional<QImage> image, const QByteArray &jpeg, double received);
    void finishAccept(const QImage &raw, const QImage &shown, const std::optional<QByteArray> &jpeg,
                      std::optional<double> received);
    void endImport();
    void noteHands(const QImage &picture, double now);
    void notePaper(const QImage &picture, double now);
    void traceFrame(const QImage &raw, const QImage &shown, const std::optional<QByteArray> &jpeg, double now);
    // A live picture with no newer frame for 2 s is marked stale (LinkState::pictureStale).
    void watchStale();
    void lookForStaleness();
    [[nodiscard]] double now() const;

    // The settings that decide how a live picture is shown.
    struct Turn {
        qint64 rotation = 0;
        bool flipV = false;
        bool flipH = false;
        bool sharpen = false;
        bool operator==(const Turn &) const = default;
    };
    [[nodiscard]] static Turn turnOf(const DeskSettings &settings);

    Config m_config;
    std::shared_ptr<Arrival> m_arrival;
    std::unique_ptr<Hosts> m_hosts;
    std::unique_ptr<StillClarityDesk> m_clarity;
    std::unique_ptr<LocalUSBCamera> m_camera;

    // Seconds on the monotonic clock.
    std::deque<double> m_frameTimes;
    double m_lastProof = -1e9;
    double m_lastHandsAt = -1e9;
    double m_lastPaperAt = -1e9;
    std::optional<double> m_livePaperSeenAt;
    quint64 m_handGeneration = 0;
    double m_handsPictureAt = 0;
    bool m_handsWired = false;
    bool m_cutPending = false;
    std::optional<double> m_lastLiveAt;
    bool m_staleLookPending = false;
    Turn m_turn;
    // Live pictures being turned off the main thread, in the order their frames came, and the
    // newest frame waiting for a turn.
    struct Waiting {
        QImage image;
        std::optional<QByteArray> jpeg;
        std::optional<double> received;
    };
    static constexpr int orientsAtOnce = 2;
    int m_orientsRunning = 0;
    quint64 m_orientOrder = 0;
    quint64 m_orientShown = 0;
    std::optional<Waiting> m_orientWaiting;
};
