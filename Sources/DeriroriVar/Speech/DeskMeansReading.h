#pragma once
#include "Dialog/DialogSkills.h"
#include "Imaging/HandModels.h"
#include "PhoneLink/PictureSource.h"

#include <QString>

class SessionStore;

// What this desk takes besides typing, as it stands now: a microphone the computer lists, hand
// models the tracker loads, a phone or camera streaming the desk, an account, and whether the
// last checkup found that nothing read aloud can be heard. Every text that offers one of them
// goes by this reading. Main thread.
namespace DeskMeansReading {
[[nodiscard]] DialogSkills::DeskMeans read(SessionStore &session);

// Why no hands are seen: the models' reason while they are not ready ("没有手部模型"), else
// noPicture without a picture that streams, else empty.
[[nodiscard]] QString unseenReason(HandModels::State handModels, bool streaming);
inline const QString noPicture = PictureSources::noPictureLine;
// The hardware card's gesture row while the models wait for a picture.
inline const QString noPictureLine = QStringLiteral("等待画面");
}
