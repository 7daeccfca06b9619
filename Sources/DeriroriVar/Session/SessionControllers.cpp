#include "SessionStore.h"

#include "Session/AccountControl.h"
#include "Session/AnswerGatePrompts.h"
#include "Session/AskPipeline.h"
#include "Session/ConversationArchive.h"
#include "Session/DisplaySignals.h"
#include "Session/FollowUpAsks.h"
#include "Session/GatewaySpeech.h"
#include "Session/LessonPageCommands.h"
#include "Session/ModelKeyActions.h"
#include "Session/ParentControl.h"
#include "Session/PhoneSpeech.h"
#include "Session/PictureIntake.h"
#include "Session/QuestionPicture.h"
#include "Session/ReadAloud.h"
#include "Session/SetupGuideActions.h"
#include "Session/SpeechTurns.h"
#include "Session/StudyProcessService.h"

// Every feature of the session, in the order they are made, asked at each boot step and for
// each key. A new feature adds one line here.
void SessionStore::makeControllers(const Config &config)
{
    addController(std::make_unique<PictureIntake>(*this));
    addController(std::make_unique<QuestionPicture>(*this));
    addController(std::make_unique<PhoneControl>(*this, config.phoneControl));
    addController(std::make_unique<PhoneConnect>(*this, config.phoneConnect));
    addController(std::make_unique<StudyProcessService>(*this, config.study));
    addController(std::make_unique<DisplaySignals>(*this));
    addController(std::make_unique<ParentControl>(*this));
    addController(std::make_unique<ConversationArchive>(*this));
    addController(std::make_unique<AccountControl>(*this));
    addController(std::make_unique<ModelKeyActions>(*this));
    addController(std::make_unique<SetupGuideActions>(*this));
    addController(std::make_unique<AnswerGatePrompts>(*this));
    addController(std::make_unique<LessonPageCommands>(*this));
    addController(std::make_unique<AskPipeline>(*this));
    addController(std::make_unique<FollowUpAsks>(*this));
    addController(std::make_unique<SpeechTurns>(*this));
    addController(std::make_unique<ReadAloud>(*this));
    addController(std::make_unique<PhoneSpeech>(*this));
    addController(std::make_unique<GatewaySpeech>(*this));
}
