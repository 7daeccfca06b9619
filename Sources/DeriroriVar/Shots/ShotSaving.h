#pragma once
#include "Platform/FilePanels.h"
#include "Session/SessionController.h"
#include "Session/SessionDelay.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// Pictures kept on disk: the original behind a chat thumbnail or the viewer, saved where the
// pupil chooses; the current frame kept in one of the desk's record folders; and the short
// status flash of those saves. Main thread.
class ShotSaving : public SessionController {
    Q_OBJECT
public:
    explicit ShotSaving(SessionStore &store);

    // One save panel at a time; a request while one is up is ignored.
    Q_INVOKABLE void presentShotSave(const QByteArray &picture);
    // JPEG and PNG bytes as they are, anything else as PNG; flashes the outcome. Whether a
    // file was written.
    bool writeShot(const QByteArray &picture, const QString &path);
    // The text in the status line for 2 s; then the line before comes back unless a newer
    // flash or another message took the line.
    Q_INVOKABLE void flashShotStatus(const QString &text);
    // The current frame as JPEG (quality 0.82) in "FireShots" or "VornFires"; the file name,
    // or nothing when there is no frame or nothing was written.
    std::optional<QString> storeShot(const QString &folder, const QString &source);

    // Tests put their own panels and timers in.
    void setPanels(std::shared_ptr<FilePanels> panels) { m_panels = std::move(panels); }
    void setDelay(SessionDelay after) { m_after = std::move(after); }

    static constexpr double keptQuality = 0.82;
    // Neither the desktop's panel nor Qt's own could be shown.
    static inline const QString panelFailedLine = QStringLiteral("保存窗口打不开，没有保存原图");

private:
    std::shared_ptr<FilePanels> m_panels; // the desktop's, made at the first panel, unless given
    SessionDelay m_after = SessionDelays::timer();
};
