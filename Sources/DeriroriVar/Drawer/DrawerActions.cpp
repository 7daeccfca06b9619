/*
 * Carries out small actions of the drawer, microphone and phone by setting session state, and
 * leaves the dictation itself to whoever listens to its signals. toggleMic decides from the voice
 * state and the trigger word whether a press starts, ends or cancels a turn; a running one ends in
 * finishVoice, where VoiceTranscript::release picks the outcome. focus and pickModeMenu go to the
 * phone's stream. noteBoard stores the board size that the drawer's title drag is later held to.
 */
#include "DrawerActions.h"

#include "Ask/AskPipeline.h"
#include "Chat/ChatDrawerDrag.h"
#include "Chat/HintBook.h"
#include "PhoneLink/PictureSource.h"
#include "Session/AskTrace.h"
#include "Session/SessionStore.h"
#include "Shots/ShotActions.h"
#include "Support/Text.h"
#include "VoiceRoute/VoiceTranscript.h"

#include <QJsonObject>
#include <QPointer>

namespace {
using AskTrace::trace;
}

void DrawerActions::saveSettings()
{
    // Observers that compare values would hear nothing of an unchanged record.
    Q_EMIT store().records()->settingsChanged();
    // The bool the save yields is dropped. The call does not wait for the save to finish.
    QCoro::connect(store().saveSettings(), this, [](bool) {});
}

void DrawerActions::toggleChat()
{
    ChatState &chat = *store().chat();
    // Closing is checked first, so an open drawer can still be closed while watchFire is set.
    if (chat.chatOpen()) {
        chat.setChatOpen(false);
        return;
    }
    if (store().records()->settings().watchFire) {
        // While false touches are watched, opening the drawer records one instead.
        if (auto *pipeline = store().controller<AskPipeline>())
            Q_EMIT pipeline->misTouchNoted();
        return;
    }
    chat.setChatOpen(true);
}

void DrawerActions::closeChat()
{
    ChatState &chat = *store().chat();
    chat.setChatOpen(false);
    auto *shots = store().controller<ShotActions>();
    // A shown picture is closed through the shot controller; without that controller its state is
    // cleared directly. The visual page below has no such fallback and stays as it is.
    if (chat.chatShot()) {
        if (shots)
            shots->closeChatShot();
        else
            chat.setChatShot(std::nullopt);
    }
    if (chat.visualPageURL() && shots)
        shots->closeVisualPage();
}

void DrawerActions::resetCard()
{
    store().voice()->setVoiceCardTitle(HintBook::listenTitle);
    store().voice()->setVoiceSubtitle(HintBook::listenSubtitle);
}

void DrawerActions::finishVoice(bool send)
{
    VoiceState &voice = *store().voice();
    ChatState &chat = *store().chat();
    const bool listening = voice.listening();
    // The draft callback may not have been set; the text is then empty and releasable() has only
    // the card's subtitle to go by.
    const QString boxed = m_voiceDraft ? m_voiceDraft() : QString();
    const QString transcript = VoiceTranscript::releasable(boxed, voice.voiceSubtitle());
    const VoiceTranscript::Release release =
        VoiceTranscript::release(send, listening, voice.voicePending(), voice.voiceCardTitle(), transcript);
    using Kind = VoiceTranscript::Release::Kind;
    switch (release.kind) {
    case Kind::Cancel: {
        // Read before resetCard() overwrites the subtitle, since the status line is compared with
        // it below.
        const QString oldSubtitle = voice.voiceSubtitle();
        chat.setInput(QString());
        resetCard();
        const QString line = chat.statusLine();
        // Only a line the dictation put there goes back to idle; an unrelated status message
        // stays.
        if (line == HintBook::listenSubtitle || line == HintBook::noSpeechTitle || line == oldSubtitle)
            chat.setStatusLine(idleLine);
        Q_EMIT micStopRequested(false, 0);
        break;
    }
    case Kind::PendingCancel:
        Q_EMIT pendingVoiceCancelRequested(false);
        resetCard();
        break;
    case Kind::NoSpeech:
        voice.setVoiceCardTitle(HintBook::noSpeechTitle);
        voice.setVoiceSubtitle(HintBook::listenSubtitle);
        chat.setStatusLine(HintBook::noSpeechTitle);
        Q_EMIT micStopRequested(false, 0);
        break;
    case Kind::Ignore:
        break;
    case Kind::NotStarted:
        resetCard();
        // No count at all, unlike the 0 of a cancelled turn: this one never started, so there are
        // no characters to report.
        Q_EMIT micStopRequested(false, std::nullopt);
        break;
    case Kind::Send: {
        resetCard();
        // Counts the whole text, while the trace shows only its beginning: 60 characters are
        // logged as chars=60 with the first 48. Line breaks become spaces to keep the trace on one
        // line.
        const qsizetype chars = Text::graphemeCount(release.text);
        QString shown = Text::graphemePrefix(release.text, tracedCharacters);
        shown.replace(u'\n', u' ');
        shown.replace(u'\r', u' ');
        trace(QStringLiteral("voice send chars=%1 text=%2").arg(chars).arg(shown));
        Q_EMIT micStopRequested(false, chars);
        // Sent from the event loop, after the stop has settled.
        QMetaObject::invokeMethod(
            this, [this, text = release.text] { Q_EMIT preparedVoiceSendRequested(text); }, Qt::QueuedConnection);
        break;
    }
    }
}

void DrawerActions::toggleMic()
{
    VoiceState &voice = *store().voice();
    SessionPlain::Speech &speech = store().speech();
    // In a turn begun by the key, the button only ends things: it cancels a listening turn unsent,
    // or drops one still being set up.
    if (speech.voiceTrigger == QLatin1String("key")) {
        if (voice.listening())
            finishVoice(false);
        else
            Q_EMIT pendingVoiceCancelRequested(false);
        return;
    }
    if (voice.listening()) {
        finishVoice(true);
        return;
    }
    // Reached when not yet listening. A second press during the set-up of a turn cancels it
    // instead of starting another.
    if (voice.voicePending() || speech.voiceTrigger == QLatin1String("click")) {
        Q_EMIT pendingVoiceCancelRequested(false);
        return;
    }
    if (voice.voiceCardTitle() == HintBook::noSpeechTitle) {
        // This press only clears the card that heard nothing; the next one listens.
        voice.setVoiceCardTitle(HintBook::listenTitle);
        return;
    }
    // The trigger is set before the request goes out, so a press that comes before listening
    // begins is already seen as a cancel above.
    speech.voiceGeneration += 1;
    speech.voiceTrigger = QStringLiteral("click");
    Q_EMIT micStartRequested();
}

QString DrawerActions::noPictureFocus(const QString &phonePlatform)
{
    return PictureSources::inLine(QStringLiteral("没有送到"), PictureSources::phoneWord(phonePlatform),
                                  QStringLiteral("。先连上画面再对焦。"));
}

QString DrawerActions::noControlFocus(const QString &phonePlatform)
{
    return PictureSources::inLine(QStringLiteral("没有送到"), PictureSources::phoneWord(phonePlatform),
                                  QStringLiteral("：控制通道没连上，连上后再对焦。"));
}

QString DrawerActions::focusSent(const QString &phonePlatform)
{
    return PictureSources::inLine(QStringLiteral("已让"), PictureSources::phoneWord(phonePlatform), QStringLiteral("对一次焦"));
}

bool DrawerActions::focus()
{
    // Two different failures are told apart. With the sample picture, or with neither control
    // channel nor stream, the user is told to connect the picture first; with a stream but no
    // control channel, the message names the channel.
    StreamDesk &stream = store().stream();
    const QString platform = stream.linkedPhonePlatform();
    const auto unsent = [this](const QString &why) {
        store().chat()->setStatusLine(why);
        store().link()->setFocusHelp(why);
    };
    // The picture a phone left behind when it went is no phone to ask.
    if (store().link()->usingSample() || (!stream.controlUp() && !store().link()->streaming())) {
        unsent(noPictureFocus(platform));
        return false;
    }
    if (!stream.controlUp()) {
        unsent(noControlFocus(platform));
        return false;
    }
    // The answer may come after this object is gone, so the callback holds it weakly. The platform
    // is copied, so the line names the phone that was asked even if another has linked since.
    QPointer<DrawerActions> self(this);
    stream.send(QJsonObject{{QStringLiteral("op"), QStringLiteral("focus")}}, [self, platform](bool sent) {
        if (!self)
            return;
        if (!sent) {
            self->store().chat()->setStatusLine(noControlFocus(platform));
            return;
        }
        self->store().chat()->setStatusLine(focusSent(platform));
        trace(QStringLiteral("focus_sent"));
    });
    // Means the message was handed to the stream; a later failure shows only in the status line.
    return true;
}

void DrawerActions::pickModeMenu(const QString &choice)
{
    ModeMenuLoop *loop = store().stream().modeLoop();
    // Without a menu loop there is nothing to answer, and the choice is dropped.
    if (!loop)
        return;
    if (choice == QLatin1String("retry"))
        loop->retry();
    else
        loop->pick(choice);
}

void DrawerActions::noteBoard(const QSizeF &size)
{
    // Written as a negation so that a NaN size is refused as well as an empty one; either would
    // spoil the clamp.
    if (!(size.width() > 1 && size.height() > 1))
        return;
    SessionPlain::Chat &asks = store().asks();
    asks.boardWidth = size.width();
    asks.boardHeight = size.height();
    ChatState &chat = *store().chat();
    // A board that has shrunk may leave the card outside, so the present offset is clamped again
    // with the new size.
    const ChatDrawerDrag::Offset clamped =
        ChatDrawerDrag::clamp(chat.chatOffsetX(), chat.chatOffsetY(), size.width(), size.height());
    // The setters publish only a real change.
    chat.setChatOffsetX(clamped.x);
    chat.setChatOffsetY(clamped.y);
}
