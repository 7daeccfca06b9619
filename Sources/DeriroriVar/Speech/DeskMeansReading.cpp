#include "Speech/DeskMeansReading.h"

#include "Imaging/HandDetector.h"
#include "Imaging/HandModels.h"
#include "Platform/SoundServer.h"
#include "Session/DeskServices.h"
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
    // This start's checkup read aloud and listened: its verdict stands. Before one runs, the
    // last one kept from an earlier start does; on a desk whose checkup never ran, a sound server
    // that did not answer says nothing is heard, as the drawer says where the microphone would be.
    const RecordsState &records = *session.records();
    const QVariant kept = session.services().defaults().value(heardKey);
    if (records.checkupRan())
        desk.heard = heardBy(records.checkup());
    else if (kept.isValid())
        desk.heard = kept.toBool();
    else
        desk.heard = SoundServer::now().state != SoundServer::State::Gone;
    return desk;
}

bool heardBy(const QList<CheckRow> &rows)
{
    return std::none_of(rows.cbegin(), rows.cend(), [](const CheckRow &row) {
        return row.id == u"speaker" && (row.status == CheckRow::Status::Problem || row.status == CheckRow::Status::Off);
    });
}

void keepCheckup(SessionStore &session, const QList<CheckRow> &rows)
{
    session.services().defaults().setValue(heardKey, heardBy(rows));
}

QString unseenReason(HandModels::State handModels, bool streaming)
{
    if (handModels != HandModels::State::Ready)
        return HandModels::notReadyReason(handModels);
    return streaming ? QString() : noPicture;
}

} // namespace DeskMeansReading
