#pragma once
#include "Session/SessionController.h"

#include <QString>

#include <chrono>

// The version card's "重新播放向导": the settings window closes, and a quarter of a second
// later the opening guide is asked to play over the desk, also when it was seen before. The
// opening guide listens to openingGuideWanted. Main thread.
class OpeningGuideReplay : public SessionController {
    Q_OBJECT
public:
    explicit OpeningGuideReplay(SessionStore &store);

    Q_INVOKABLE void replay();

    static constexpr std::chrono::milliseconds delay{250};

Q_SIGNALS:
    // force: play even when the guide was completed; path: the guide's page, empty for its own.
    void openingGuideWanted(bool force, const QString &path);
};
