/*
 * Fills the session with its features by making one controller after another and handing each to
 * the store through addController(). SessionStore's constructor calls this once, and the order of
 * the lines is behaviour: runStep() walks the controllers in this order at each boot step, and the
 * key monitor asks them in this order until one consumes the key. Qt also calls direct slots in
 * the order they were connected, so controllers that connect to a shared signal in their
 * constructors hear it in this order too.
 */
#include "SessionStore.h"

#include "Session/AccountControl.h"
#include "Session/AnswerAgain.h"
#include "Session/AnswerGatePrompts.h"
#include "Session/AskPipeline.h"
#include "Session/BootPage.h"
#include "Session/BoxSolving.h"
#include "Session/BubbleHotKeys.h"
#include "Session/CameraPoseCheck.h"
#include "Session/CheckupRun.h"
#include "Session/ChatActions.h"
#include "Session/ConversationArchive.h"
#include "Session/CopilotActions.h"
#include "Session/CropqSessionLink.h"
#include "Session/DialogSkillsControl.h"
#include "Session/DisplaySignals.h"
#include "Session/DrawerActions.h"
#include "Session/FalseTouch.h"
#include "Session/FollowUpAsks.h"
#include "Session/GatewaySpeech.h"
#include "Session/GestureApply.h"
#include "Session/GestureClips.h"
#include "Session/GesturePreparing.h"
#include "Session/GradeSheetAction.h"
#include "Session/KeyboardShortcuts.h"
#include "Session/LessonPageCommands.h"
#include "Session/Listening.h"
#include "Session/ModelKeyActions.h"
#include "Session/MouseBoxEdit.h"
#include "Session/MultiShot.h"
#include "Session/OpeningGuideController.h"
#include "Session/OpeningGuideReplay.h"
#include "Session/OrientWatch.h"
#include "Session/ParentControl.h"
#include "Session/PermissionControl.h"
#include "Session/PhonePadActions.h"
#include "Session/PhoneSpeech.h"
#include "Session/PictureImport.h"
#include "Session/PictureIntake.h"
#include "Session/PinchBoxIntake.h"
#include "Session/PlainTalkActions.h"
#include "Session/PreparedVoice.h"
#include "Session/PushToTalk.h"
#include "Session/QuestionCutting.h"
#include "Session/QuestionPicture.h"
#include "Session/ReadAloud.h"
#include "Session/SamplePage.h"
#include "Session/SettingsEditSession.h"
#include "Session/SettingsModelKeyActions.h"
#include "Session/SettingsPages.h"
#include "Session/SetupGuideActions.h"
#include "Session/ShotActions.h"
#include "Session/ShotSaving.h"
#include "Session/SkillKeyInstall.h"
#include "Session/SpeechTurns.h"
#include "Session/StagedShot.h"
#include "Session/StartPageModel.h"
#include "Session/StudyProcessService.h"
#include "Session/SystemPageActions.h"
#include "Session/UpdateControl.h"
#include "Session/VoiceCommands.h"
#include "Session/VoiceRoute.h"

// Every feature of the session, in the order they are made, asked at each boot step and for
// each key. A new feature adds one line here.
void SessionStore::makeControllers(const Config &config)
{
    // These constructors run inside the SessionStore constructor. Settings, history, the page
    // server and the stream are in place by then, but no boot step has run and neither server nor
    // stream has been started. A controller must not count on one made further down while it is
    // being constructed.
    addController(std::make_unique<CropqSessionLink>(*this));
    addController(std::make_unique<PictureIntake>(*this));
    addController(std::make_unique<SamplePage>(*this));
    addController(std::make_unique<QuestionPicture>(*this));
    // Config is a by-value parameter of the SessionStore constructor and ends with it, so a
    // controller given a section of it has to copy whatever it needs later.
    addController(std::make_unique<PhoneControl>(*this, config.phoneControl));
    addController(std::make_unique<PhoneConnect>(*this, config.phoneConnect));
    addController(std::make_unique<StudyProcessService>(*this, config.study));
    addController(std::make_unique<DisplaySignals>(*this));
    addController(std::make_unique<ParentControl>(*this));
    addController(std::make_unique<ConversationArchive>(*this));
    addController(std::make_unique<AccountControl>(*this));
    addController(std::make_unique<ModelKeyActions>(*this));
    addController(std::make_unique<SystemPageActions>(*this));
    addController(std::make_unique<SetupGuideActions>(*this));
    addController(std::make_unique<AnswerGatePrompts>(*this));
    addController(std::make_unique<LessonPageCommands>(*this));
    // Within one boot step AskPipeline finishes its bootStep() before FollowUpAsks begins, so work
    // of the same step may build on controllers above it but not on those below.
    addController(std::make_unique<AskPipeline>(*this));
    addController(std::make_unique<FollowUpAsks>(*this));
    addController(std::make_unique<GradeSheetAction>(*this));
    addController(std::make_unique<ShotActions>(*this));
    addController(std::make_unique<ChatActions>(*this));
    addController(std::make_unique<DrawerActions>(*this));
    addController(std::make_unique<StagedShot>(*this));
    addController(std::make_unique<PictureImport>(*this));
    addController(std::make_unique<ShotSaving>(*this));
    addController(std::make_unique<PinchBoxIntake>(*this));
    addController(std::make_unique<BoxSolving>(*this));
    addController(std::make_unique<QuestionCutting>(*this));
    addController(std::make_unique<PermissionControl>(*this));
    addController(std::make_unique<GestureClips>(*this));
    addController(std::make_unique<StartPageModel>(*this));
    // A key that KeyboardShortcuts consumes never reaches MouseBoxEdit, PushToTalk, BubbleHotKeys
    // or anything else below. Moving this line changes who wins when two features want the same
    // key.
    addController(std::make_unique<KeyboardShortcuts>(*this));
    addController(std::make_unique<MouseBoxEdit>(*this));
    addController(std::make_unique<PhonePadActions>(*this));
    addController(std::make_unique<GestureApply>(*this));
    addController(std::make_unique<GesturePreparing>(*this));
    addController(std::make_unique<Listening>(*this));
    addController(std::make_unique<SpeechTurns>(*this));
    addController(std::make_unique<ReadAloud>(*this));
    addController(std::make_unique<PhoneSpeech>(*this));
    addController(std::make_unique<GatewaySpeech>(*this));
    addController(std::make_unique<OrientWatch>(*this));
    addController(std::make_unique<CameraPoseCheck>(*this));
    addController(std::make_unique<MultiShot>(*this));
    addController(std::make_unique<FalseTouch>(*this));
    addController(std::make_unique<VoiceRoute>(*this));
    // Releases of modifiers walk this list just as presses do. A controller above that consumes
    // one would keep it from PushToTalk, so a handleKey() there has to look at the event type as
    // well as the key.
    addController(std::make_unique<PushToTalk>(*this));
    addController(std::make_unique<SettingsPages>(*this));
    addController(std::make_unique<SettingsEditSession>(*this));
    addController(std::make_unique<CheckupRun>(*this));
    addController(std::make_unique<UpdateControl>(*this));
    addController(std::make_unique<OpeningGuideReplay>(*this));
    addController(std::make_unique<OpeningGuideController>(*this));
    addController(std::make_unique<BootPage>(*this));
    addController(std::make_unique<SettingsModelKeyActions>(*this));
    addController(std::make_unique<CopilotActions>(*this));
    // Gets only the keys that the controllers above, KeyboardShortcuts and PushToTalk among them,
    // have left alone.
    addController(std::make_unique<BubbleHotKeys>(*this));
    addController(std::make_unique<VoiceCommands>(*this));
    addController(std::make_unique<AnswerAgain>(*this));
    addController(std::make_unique<DialogSkillsControl>(*this));
    addController(std::make_unique<PlainTalkActions>(*this));
    addController(std::make_unique<SkillKeyInstall>(*this));
    // A line added after this one leaves the order of the others as it was, but its controller is
    // asked last for keys. The store's destructor clears the controllers before it resets the
    // stream, so their own destructors may still use the stream.
    addController(std::make_unique<PreparedVoice>(*this));
}
