#pragma once
#include "Gestures/Hand21.h"
#include "Pose/OCRTextBox.h"
#include "Session/SessionController.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QThreadPool>

#include <functional>
#include <optional>

struct CameraPoseAdvice;
class OrientWatch;

// The camera pose check: reads the text lines (their reading angles) and the tracked hands of
// the current picture, asks the pose detector for the upright rotation and applies it — the
// rotation, the phone's 180° flip and gravity following, camera mirroring cleared, the camera
// configuration sent, and a status that says what was done. On entering the phone's camera
// picture a check arms itself, fires once the picture is bright and has stood still, and
// re-arms after a check that applied nothing, up to twelve checks. Main thread; the text is
// read on the check's own thread.
class CameraPoseCheck : public SessionController {
    Q_OBJECT
public:
    // The text lines of a picture; runs off the main thread.
    using TextReader = std::function<QList<OCRTextBox>(const QImage &picture)>;

    static constexpr double usableMark = 8; // darker pictures never fire a check
    static constexpr int statusHoldMs = 2000;
    static constexpr qint64 markLogEveryMs = 1000;

    explicit CameraPoseCheck(SessionStore &store);
    ~CameraPoseCheck() override;

    // Arms the camera entry check; false when it was already armed (callers trace a true).
    bool armPoseForCameraEntry();
    // A picture as shown, with the JPEG it came from, at its arrival.
    void notePoseEntry(const QImage &shown, const std::optional<QByteArray> &jpeg, const QDateTime &now);
    // Starts a check of the current picture; automatic when the entry watch or the hand watch
    // asked for it, else the pupil did.
    void runCameraPoseDetect();
    // The end of a check, reported to the entry watch when it fired the check.
    void finishPoseEntryAttempt(bool applied);
    // What a check does with the detector's answer for a picture read at rotation `rot` with
    // `boxCount` text lines: skip, show why nothing can be told, hold an uncertain answer, or
    // apply. Ends the check.
    void settle(const CameraPoseAdvice &advice, int rot, bool automatic, int boxCount);

    // Tests read text of their own; the recogniser otherwise.
    void setTextReader(TextReader read) { m_read = std::move(read); }

private:
    void notePicture(const QImage &shown, const std::optional<QByteArray> &jpeg);
    void look(const QList<OCRTextBox> &boxes, const QList<Hand21> &hands, int rot, bool automatic);
    void apply(const CameraPoseAdvice &advice, int rot, bool automatic, int boxCount);
    void holdStatus(const QString &text);
    // The status line; a check the pupil asked for tells its row too, which the settings
    // window shows over the status line.
    void tell(const QString &text, bool automatic, bool hold = false);
    void tracePush();
    [[nodiscard]] OrientWatch *watch() const;
    [[nodiscard]] bool locked() const;

    TextReader m_read;
    QThreadPool m_reading; // one thread, which keeps its recogniser between checks
};
