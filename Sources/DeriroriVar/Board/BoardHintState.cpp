#include "Board/BoardHintState.h"

#include "Board/BoardNotices.h"
#include "Board/BoardViewState.h"
#include "Chat/HintBook.h"
#include "Drawer/DrawerActions.h"
#include "Imaging/HandDetector.h"
#include "Orientation/OrientWatch.h"
#include "Session/SessionStore.h"
#include "Speech/VoiceRoute.h"
#include "TouchPad/PadHelp.h"

BoardHintState::BoardHintState(QObject *parent)
    : BoardPart(parent)
{
}

// The close button follows the board's own rule, which it reads again on every layout.
void BoardHintState::followBoard(BoardViewState &board)
{
    connect(&board, &BoardViewState::layoutChanged, this, &BoardHintState::refresh);
}

void BoardHintState::followSession(SessionStore &s)
{
    m_handModels = HandModels::follow(HandDetector::defaultModelFolder(), this, [this](HandModels::State found) {
        m_handModels = found;
        refresh();
    });
    on(s.hands(), &HandsState::gesturePreparingChanged);
    on(s.hands(), &HandsState::drawEnabledChanged);
    on(s.hands(), &HandsState::draftChanged);
    on(s.hands(), &HandsState::misTouchCountChanged);
    on(s.records(), &RecordsState::settingsChanged);
    on(s.voice(), &VoiceState::listeningChanged);
    on(s.voice(), &VoiceState::voicePendingChanged);
    on(s.voice(), &VoiceState::speakingChanged);
    on(s.voice(), &VoiceState::voiceCardTitleChanged);
    on(s.chat(), &ChatState::solvingChanged);
    on(s.chat(), &ChatState::solveQueuedChanged);
    on(s.chat(), &ChatState::chatOpenChanged);
    on(s.chat(), &ChatState::gradeNoticeChanged);
    // Whether a picture streams; not every frame, which would read the line thirty times a second.
    on(s.link(), &LinkState::usingSampleChanged);
    on(s.link(), &LinkState::staticImportActiveChanged);
    on(s.link(), &LinkState::pictureStaleChanged);
    if (auto *orient = s.controller<OrientWatch>())
        on(orient->lock(), &OrientLock::lockedChanged);
}

void BoardHintState::refresh()
{
    QString text;
    bool subtitle = false;
    const bool dismissable = board() && board()->hintDismissable();
    if (SessionStore *s = session()) {
        const DeskSettings settings = s->records()->settings();
        BoardNotices::HintFacts f;
        f.gesturePreparing = s->hands()->gesturePreparing();
        f.watchFire = settings.watchFire;
        f.listening = s->voice()->listening();
        f.voicePending = s->voice()->voicePending();
        f.drawEnabled = s->hands()->drawEnabled();
        f.draft = s->hands()->draft().has_value();
        // Set before the drag's draft is, so the draft's change reads it.
        f.mouseDrag = s->picture().mouseDrag;
        f.solving = s->chat()->solving();
        f.solveQueued = s->chat()->solveQueued();
        f.speaking = s->voice()->speaking();
        f.chatOpen = s->chat()->chatOpen();
        f.autoCut = settings.autoCut;
        f.misTouchCount = s->hands()->misTouchCount();
        f.gradeNotice = s->chat()->gradeNotice();
        f.dismissedNotice = board()->dismissedNotice();
        // Read where the lock keeps it, whether or not the orientation watch runs.
        f.orientLocked = OrientLock().isLocked();
        // The facts the tips go by: a microphone the computer lists, hand models the tracker
        // loads and a picture that streams, the only one hands are seen in.
        const auto *route = s->controller<VoiceRoute>();
        f.microphone = route && route->hasMicrophone();
        f.handModels = m_handModels == HandModels::State::Ready && s->link()->streaming();
        f.livePicture = s->link()->streaming();
        text = BoardNotices::hintText(f);
        subtitle = s->voice()->voiceCardTitle() == HintBook::listenTitle;
    }
    if (text == m_hintText && subtitle == m_subtitleShown && dismissable == m_dismissable)
        return;
    m_hintText = text;
    m_subtitleShown = subtitle;
    m_dismissable = dismissable;
    Q_EMIT changed();
}

bool BoardHintState::subtitleShown() const
{
    return m_subtitleShown;
}

QString BoardHintState::helpTitle()
{
    return PadHelp::title;
}

QString BoardHintState::helpBody()
{
    return PadHelp::body;
}

void BoardHintState::dismissHint()
{
    if (SessionStore *s = session())
        board()->setDismissedNotice(BoardNotices::dismissedForm(s->chat()->gradeNotice()));
}

void BoardHintState::finishVoice(bool send)
{
    if (SessionStore *s = session()) {
        if (auto *actions = s->controller<DrawerActions>())
            actions->finishVoice(send);
    }
}

void BoardHintState::closeGestureHelp()
{
    if (SessionStore *s = session())
        s->sheets()->setGestureHelpVisible(false);
}
