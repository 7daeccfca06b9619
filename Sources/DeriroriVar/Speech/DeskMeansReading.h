#pragma once
#include "Checkup/CheckupEngine.h"
#include "Dialog/DialogSkills.h"
#include "Imaging/HandModels.h"
#include "PhoneLink/PictureSource.h"

#include <QList>
#include <QString>

class SessionStore;

// What this desk takes besides typing, as it stands now: a microphone the computer lists, hand
// models the tracker loads, a phone or camera streaming the desk, an account, and whether a
// reading can be heard. Every text that offers one of them goes by this reading. Main thread.
namespace DeskMeansReading {
[[nodiscard]] DialogSkills::DeskMeans read(SessionStore &session);

// Whether a reading is heard by a checkup's rows: its speaker row neither switched off nor a
// problem (no voice, no sound output, the test reading unheard).
[[nodiscard]] bool heardBy(const QList<CheckRow> &rows);
// Keeps a finished checkup's verdict on the speaker for later starts, which go by it until a
// checkup runs again.
void keepCheckup(SessionStore &session, const QList<CheckRow> &rows);
inline const QString heardKey = QStringLiteral("checkup/speakerHeard");

// Why no hands are seen: the models' reason while they are not ready ("没有手部模型"), else
// noPicture without a picture that streams, else empty.
[[nodiscard]] QString unseenReason(HandModels::State handModels, bool streaming);
inline const QString noPicture = PictureSources::noPictureLine;
// The hardware card's gesture row while the models wait for a picture.
inline const QString noPictureLine = QStringLiteral("等待画面");
}
