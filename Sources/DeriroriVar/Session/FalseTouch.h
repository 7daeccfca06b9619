#pragma once
#include "Records/QuestionBox.h"
#include "Session/SessionController.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// A question the pupil never meant to ask: the drawer's false-touch buttons keep a sample (the
// box, the message and the crop) in "VornFires" for tuning the gesture rules and remove what
// the false trigger made. While false triggers are being watched for, a question that would
// have gone out is counted and its picture kept there instead. Main thread.
class FalseTouch : public SessionController {
    Q_OBJECT
public:
    // Keeps the board picture in a shot folder under the data root; the file's name, or none.
    using ShotStore = std::function<std::optional<QString>(const QString &folder, const QString &source)>;

    explicit FalseTouch(SessionStore &store);

    void setShotStore(ShotStore shotStore) { m_shotStore = std::move(shotStore); }

    // The button on a transcript bubble's question picture; an unknown bubble changes nothing.
    void markFalseTouch(const QUuid &messageID);
    // The button on the composer's staged crop.
    void markPendingFalseTouch();
    // One more suspected false trigger while watching for them; nothing when not watching.
    void noteMisTouch();

    // The sample's platform tag, kept as the tuning tools expect it.
    inline static const QString platform = QStringLiteral("mac");

private:
    [[nodiscard]] QString watchFolder() const;
    void removeFalseTouchBox(const std::optional<QuestionBox> &box);

    ShotStore m_shotStore;
};
