/*
 * Turns a recognised sentence into an action on the desk. VoiceCommand::plan does the parsing,
 * given the sentence and whether the chat is solving; applyVoiceCommand then tries the cases from
 * top to bottom and the first match ends the call. The work is handed to controllers looked up in
 * the store, and one that is absent is skipped. The status line tells the pupil the outcome.
 */
#include "Speech/VoiceCommands.h"

#include "Drawer/ChatActions.h"
#include "Drawer/DrawerActions.h"
#include "Orientation/CameraPoseCheck.h"
#include "Orientation/OrientWatch.h"
#include "Session/AskTrace.h"
#include "Session/SessionStore.h"
#include "Shots/ShotActions.h"
#include "Speech/ReadAloud.h"
#include "Voice/VoiceCommand.h"

namespace {
QString word(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}
}

VoiceCommands::VoiceCommands(SessionStore &store) : SessionController(store) {}

void VoiceCommands::stopSpeaking()
{
    if (auto *reading = store().controller<ReadAloud>())
        reading->stopSpeaking();
}

void VoiceCommands::stopAnswerAndReading()
{
    if (auto *actions = store().controller<ChatActions>())
        actions->stopSolving();
    stopSpeaking();
}

void VoiceCommands::setOrientLocked(bool locked)
{
    // Through the watch's own lock, so whoever shows the lock hears of the change.
    if (auto *watch = store().controller<OrientWatch>())
        watch->lock()->setLocked(locked);
    else
        OrientLock().setLocked(locked);
}

bool VoiceCommands::applyVoiceCommand(const QString &text)
{
    ChatState &chat = *store().chat();
    const VoiceCommand::Plan plan = VoiceCommand::plan(text, chat.solving());
    if (plan.kind == QLatin1String("none"))
        return false;
    AskTrace::trace(QStringLiteral("voice route kind=%1 visual=%2 send=%3 cancel=%4")
                        .arg(plan.kind, plan.visual, word(plan.sendChat), word(plan.cancelChat)));

    // Tested before the kind, so a cancelling plan goes no further than this block. The answer and
    // the reading stop before any window closes.
    if (plan.cancelChat) {
        stopAnswerAndReading();
        auto *shots = store().controller<ShotActions>();
        // For "front" the visual page is closed before the shot, one window per command. With
        // neither open, or for another close value, the drawer is closed instead.
        if (plan.close == QLatin1String("front") && chat.visualPageURL() && shots) {
            shots->closeVisualPage();
        } else if (plan.close == QLatin1String("front") && chat.chatShot() && shots) {
            shots->closeChatShot();
        } else if (auto *drawer = store().controller<DrawerActions>()) {
            drawer->closeChat();
        }
        chat.setStatusLine(plan.status);
        return true;
    }
    if (plan.kind == QLatin1String("stop_speaking")) {
        stopSpeaking();
        chat.setStatusLine(plan.status);
        return true;
    }
    // plan.mute is optional: empty means no mute command, while a contained false means unmute and
    // enters here too.
    if (plan.mute) {
        // toggleMute flips the setting, so it is called only when the wanted value differs. Asking
        // for mute while muted therefore leaves the setting alone, but still stops the reading.
        if (store().records()->settings().muted != *plan.mute) {
            if (auto *reading = store().controller<ReadAloud>())
                reading->toggleMute();
        }
        if (*plan.mute)
            stopSpeaking();
        chat.setStatusLine(plan.status);
        return true;
    }
    if (plan.kind == QLatin1String("volume")) {
        chat.setStatusLine(volumeLine);
        return true;
    }
    const bool setting = plan.kind.startsWith(QLatin1String("setting_"));
    if (plan.visual.isEmpty() && !setting)
        return false;
    if (plan.kind == QLatin1String("setting_orient")) {
        chat.setStatusLine(plan.status);
        if (auto *pose = store().controller<CameraPoseCheck>())
            pose->runCameraPoseDetect();
        return true;
    }
    if (plan.kind == QLatin1String("setting_orient_lock")) {
        setOrientLocked(true);
        chat.setStatusLine(lockedLine);
        return true;
    }
    if (plan.kind == QLatin1String("setting_orient_unlock")) {
        setOrientLocked(false);
        chat.setStatusLine(unlockedLine);
        return true;
    }
    // The orientation kinds have returned above; other "setting_" commands change nothing and send
    // the pupil to the settings.
    if (setting) {
        chat.setStatusLine(settingsOnlyLine);
        return true;
    }
    // The sentence rides along as the follow-up's extra words, and only for it.
    chat.setInput(text);
    if (auto *actions = store().controller<ChatActions>())
        actions->explain(plan.visual == QLatin1String("animation") ? QStringLiteral("animate") : QStringLiteral("diagram"));
    // Whatever explain left in the input is removed, so the spoken command does not stay there as
    // a draft.
    if (!chat.input().isEmpty())
        chat.setInput(QString());
    chat.setStatusLine(plan.status);
    return true;
}
