#pragma once
#include "Records/QuestionBox.h"
#include "Session/SessionController.h"

#include <QString>
#include <QUuid>

#include <optional>

// A question the pupil never meant to ask: the drawer's false-touch buttons keep a sample (the
// box, the message and the crop) in "VornFires" for tuning the gesture rules and remove what
// the false trigger made. Main thread.
class FalseTouch : public SessionController {
    Q_OBJECT
public:
    explicit FalseTouch(SessionStore &store);

    // The button on a transcript bubble's question picture; an unknown bubble changes nothing.
    void markFalseTouch(const QUuid &messageID);
    // The button on the composer's staged crop.
    void markPendingFalseTouch();

    // The sample's platform tag, kept as the tuning tools expect it.
    inline static const QString platform = QStringLiteral("mac");

private:
    [[nodiscard]] QString watchFolder() const;
    void removeFalseTouchBox(const std::optional<QuestionBox> &box);
};
