#pragma once
#include "Gestures/GestureClipSink.h"
#include "Gestures/GestureRules.h"
#include "Support/Clock.h"

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>

// What every clip says about the desk that wrote it.
struct GestureClipStamp {
    QString appVersion;                          // "0.8.75 (64)"
    QString model = GestureRules::detectorModel; // the hand detector's row in the gesture rules
    bool operator==(const GestureClipStamp &) const = default;
};

// Keeps the last 10 seconds of hand rows and writes a "gclip.v1" clip around every box event
// and every pupil report of a false or missed gesture, into day folders under
// <data home>/Rodaza/gesture_clips. Times are seconds since 1970. Any thread may call it; one
// lock guards its state and is never held while files are touched.
class GestureClipRecorder : public GestureClipSink {
public:
    struct Clip {
        QString kind;
        double tEvent = 0;
        QString reason;
        std::optional<QRectF> rect;  // written as [x, y, w, h]
        std::optional<QString> label; // "false", "missed", "undone"
        QJsonObject extra;
        QList<QJsonObject> frames; // filled when finished
        QString name;              // file stem, set when finished
        bool operator==(const Clip &) const = default;
    };

    static constexpr double preS = 3;
    static constexpr double postS = 1;
    static constexpr double missedVoiceS = 8;
    static const QString schema; // "gclip.v1"

    // No root: day folders under the service data's "gesture_clips".
    explicit GestureClipRecorder(const std::optional<QString> &root = std::nullopt, Clock clock = Clock::system(),
                                 GestureClipStamp stamp = {});

    // "0.8.75" and "64" -> "0.8.75 (64)", the app version clips carry.
    [[nodiscard]] static QString appVersionText(const QString &marketing, const QString &build);

    [[nodiscard]] std::optional<QString> root() const;
    void setRoot(const std::optional<QString> &root);
    [[nodiscard]] GestureClipStamp stamp() const { return m_stamp; }
    [[nodiscard]] QString lastNote() const;
    [[nodiscard]] int written() const;

    // "id", "p" (points to 4 decimals), "c" (confidences to 2), and with features "ratio",
    // "pinch", "open", "fist".
    [[nodiscard]] static QJsonObject handRow(const QString &id, const QList<QPointF> &points,
                                             const QList<double> &confidence, const std::optional<PCHand> &hand);

    // One picture; finishes the clips whose after-window it closes.
    void add(double t, const QList<QJsonObject> &hands, const QString &phase, const QString &status);
    void add(double t, const QList<GestureClipHandRow> &hands, const QString &phase, const QString &status) override;
    // A "block" within 5 s of the last accepted one is dropped; "manual_false" and "missed"
    // are finished at once, every other kind waits for its after-window.
    void event(const QString &kind, double t, const QString &reason, const std::optional<QRectF> &rect,
               const QJsonObject &extra) override;
    // The pupil's "that fired wrongly" (F9): relabels the last engine clip, or undoes the last
    // mark within 5 s, or records the last seconds. Returns the note to show.
    QString markFalse(double t);
    // The pupil's "that should have fired": a clip of the last backS seconds.
    QString markMissed(double t, double backS);
    // The day folder of t, made when missing; the first look-up prunes old day folders.
    std::optional<QString> folder(double t);

    // What the recorder holds, for inspection.
    [[nodiscard]] QList<Clip> recent() const;
    [[nodiscard]] QList<Clip> pending() const;
    [[nodiscard]] QList<QJsonObject> frames() const;

    // "20250314-163005-250_send" for a "send" at 16:30:05.25 local time.
    [[nodiscard]] static QString clipName(const QString &kind, double tEvent);

private:
    using ClipPtr = std::shared_ptr<Clip>;
    struct Frame {
        double t = 0; // as rounded into the row
        QJsonObject row;
    };
    ClipPtr record(const QString &kind, double t, const QString &reason, const std::optional<QRectF> &rect,
                   const QJsonObject &extra);
    void finish(const ClipPtr &clip);
    void write(const ClipPtr &clip);
    void prune(const QString &base);
    QString noted(const QString &note);

    mutable QMutex m_lock;
    Clock m_clock;
    std::optional<QString> m_root;
    const GestureClipStamp m_stamp;
    QString m_lastNote;
    int m_written = 0;
    QList<Frame> m_frames;
    QList<ClipPtr> m_pending;
    QList<ClipPtr> m_recent;
    double m_lastBlock = -1'000'000'000;
    double m_lastLabelAt = 0;
    ClipPtr m_lastLabel;
    bool m_pruned = false;
};
