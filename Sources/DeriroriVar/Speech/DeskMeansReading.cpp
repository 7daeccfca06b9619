#include "Speech/DeskMeansReading.h"

#include "Imaging/HandDetector.h"
#include "Imaging/HandModels.h"
#include "Session/LinkState.h"
#include "Session/RecordsState.h"
#include "Session/SessionStore.h"
#include "Speech/VoiceRoute.h"
#include "Support/Text.h"

#include <algorithm>

namespace DeskMeansReading {

DialogSkills::DeskMeans read(SessionStore &session)
{
    DialogSkills::DeskMeans desk;
    const auto *route = session.controller<VoiceRoute>();
    desk.microphone = route && route->hasMicrophone();
    desk.handModels = HandModels::known(HandDetector::defaultModelFolder()) == HandModels::State::Ready;
    desk.livePicture = session.link()->streaming();
    desk.signedIn = !Text::trimmed(session.records()->settings().accountToken).isEmpty();
    // The checkup's verdict on the speaker: off, or a problem (no voice, no sound output).
    const QList<CheckRow> rows = session.records()->checkup();
    desk.heard = std::none_of(rows.cbegin(), rows.cend(), [](const CheckRow &row) {
        return row.id == u"speaker" && (row.status == CheckRow::Status::Problem || row.status == CheckRow::Status::Off);
    });
    return desk;
}

QString unseenReason(HandModels::State handModels, bool streaming)
{
    if (handModels != HandModels::State::Ready)
        return HandModels::notReadyReason(handModels);
    return streaming ? QString() : noPicture;
}

} // namespace DeskMeansReading
