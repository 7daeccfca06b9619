/*
 * Builds the session's feature objects one after another and hands each to the session as its
 * owner. A constructor gets the store and runs to its end before the next line starts, so a
 * feature that looks up another one while it is being made can find it only if that one stands
 * higher in the list. Lookups made later, when an action runs, do not depend on the order. The
 * store's services, environment, root folder and clock must be in place before this runs, because
 * AnswerGatePrompts reads them in its constructor.
 */
#include "Session/SessionStore.h"

#include "Account/AccountControl.h"
#include "Account/ModelKeyActions.h"
#include "Account/SettingsModelKeyActions.h"
#include "Account/SkillKeyInstall.h"
#include "Account/SystemPageActions.h"
#include "Ask/AnswerAgain.h"
#include "Ask/AnswerGatePrompts.h"
#include "Ask/AskPipeline.h"
#include "Ask/FollowUpAsks.h"
#include "Ask/GradeSheetAction.h"
#include "Board/CopilotActions.h"
#include "Board/KeyboardShortcuts.h"
#include "Capture/BoxSolving.h"
#include "Capture/FalseTouch.h"
#include "Capture/MouseBoxEdit.h"
#include "Capture/MultiShot.h"
#include "Capture/PictureImport.h"
#include "Capture/PictureIntake.h"
#include "Capture/PinchBoxIntake.h"
#include "Capture/QuestionCutting.h"
#include "Capture/QuestionPicture.h"
#include "Capture/SamplePage.h"
#include "Drawer/BubbleHotKeys.h"
#include "Drawer/ChatActions.h"
#include "Drawer/ConversationArchive.h"
#include "Drawer/DrawerActions.h"
#include "Drawer/PlainTalkActions.h"
#include "Drawer/StagedShot.h"
#include "Guides/BootPage.h"
#include "Guides/OpeningGuideController.h"
#include "Guides/OpeningGuideReplay.h"
#include "Guides/SetupGuideActions.h"
#include "Guides/StartPageModel.h"
#include "Lesson/LessonPageCommands.h"
#include "Orientation/CameraPoseCheck.h"
#include "Orientation/OrientWatch.h"
#include "Parent/ParentControl.h"
#include "Phone/GestureApply.h"
#include "Phone/GestureClips.h"
#include "Phone/GesturePreparing.h"
#include "Phone/PhoneConnect.h"
#include "Phone/PhoneControl.h"
#include "Phone/PhonePadActions.h"
#include "Screens/DisplaySignals.h"
#include "Settings/SettingsEditSession.h"
#include "Settings/SettingsPages.h"
#include "Shots/ShotActions.h"
#include "Shots/ShotSaving.h"
#include "Speech/DialogSkillsControl.h"
#include "Speech/GatewaySpeech.h"
#include "Speech/Listening.h"
#include "Speech/PermissionControl.h"
#include "Speech/PhoneSpeech.h"
#include "Speech/PreparedVoice.h"
#include "Speech/PushToTalk.h"
#include "Speech/ReadAloud.h"
#include "Speech/SpeechTurns.h"
#include "Speech/VoiceCommands.h"
#include "Speech/VoiceRoute.h"
#include "Study/StudyProcessService.h"
#include "Telemetry/CropqSessionLink.h"
#include "Upkeep/CheckupRun.h"
#include "Upkeep/UpdateControl.h"

// Every feature of the session, in the order they are made, asked at each boot step and for
// each key. A new feature adds one line here.
void SessionStore::makeControllers(const Config &config)
{
    addController(std::make_unique<CropqSessionLink>(*this));
    addController(std::make_unique<PictureIntake>(*this));
    addController(std::make_unique<SamplePage>(*this));
    addController(std::make_unique<QuestionPicture>(*this));
    // The config comes in const, so the part given here, like those for PhoneConnect and
    // StudyProcessService, is passed as it stands and cannot be moved out.
    addController(std::make_unique<PhoneControl>(*this, config.phoneControl));
    addController(std::make_unique<PhoneConnect>(*this, config.phoneConnect));
    // The quit step in DeskApp finds this feature by its type and flushes the log of its engine.
    // That lookup accepts a null, so dropping this line would still build, but the study record
    // would no longer be flushed there.
    addController(std::make_unique<StudyProcessService>(*this, config.study));
    addController(std::make_unique<DisplaySignals>(*this));
    // Must stay above AnswerGatePrompts, whose constructor sets the ensureWaitingBubble seam on
    // this object. The other way round the lookup finds nothing, the seam is not set, and no error
    // shows it.
    addController(std::make_unique<ParentControl>(*this));
    addController(std::make_unique<ConversationArchive>(*this));
    addController(std::make_unique<AccountControl>(*this));
    // AnswerGatePrompts looks this up only when waitForKey runs, so its place is free as far as
    // that wait goes; without it the wait ends at once.
    addController(std::make_unique<ModelKeyActions>(*this));
    addController(std::make_unique<SystemPageActions>(*this));
    addController(std::make_unique<SetupGuideActions>(*this));
    // Can stand above AskPipeline although it uses it: the pipeline is looked up when a waiting
    // bubble is added, not in the constructor.
    addController(std::make_unique<AnswerGatePrompts>(*this));
    addController(std::make_unique<LessonPageCommands>(*this));
    // Found by type from several places that each put up with a null: AnswerAgain sends its
    // repeated question through it, and the quit step has it keep the held questions. Taking it
    // out would silence these without a build error.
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
    // Has to be made before AnswerAgain, which puts its Shift-A action into this object's hooks
    // while it is being constructed.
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
    addController(std::make_unique<BubbleHotKeys>(*this));
    addController(std::make_unique<VoiceCommands>(*this));
    // If this moved above KeyboardShortcuts, Shift-A would stay unbound while the action itself
    // could still be invoked directly.
    addController(std::make_unique<AnswerAgain>(*this));
    addController(std::make_unique<DialogSkillsControl>(*this));
    addController(std::make_unique<PlainTalkActions>(*this));
    addController(std::make_unique<SkillKeyInstall>(*this));
    // A feature added below this line can look up all the others in its constructor, but none of
    // them can have found it in theirs.
    addController(std::make_unique<PreparedVoice>(*this));
}
