/*
 * Connects the desk board to its session. watch() attaches to six of the session's state objects,
 * and their signals either run follow-up actions or emit layoutChanged(), on which QML reads the
 * placement and visibility values again. Those values are computed on each read, so they have no
 * copy to keep in step and fall back to defaults without a session. Screen changes, the display
 * setting and the phone board all lead to syncExtendedWindow(), where m_extendedShown decides
 * whether a close request goes out.
 */
#include "Board/BoardViewState.h"

#include "Account/ModelKeyActions.h"
#include "Ask/AnswerGatePrompts.h"
#include "Chat/HintBook.h"
#include "Drawer/DrawerActions.h"
#include "Guides/SetupGuide.h"
#include "Guides/SetupGuideActions.h"
#include "Screens/ExtendedDismissHost.h"
#include "Screens/ExtendedWindowSweep.h"
#include "Session/SessionStore.h"
#include "Study/StudyProcessService.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"
#include "Transport/ModeMenuCard.h"

#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace {
// Starts with a slash so that layer() can put either resource prefix directly in front of it.
const QString qmlRoot = QStringLiteral("/qt/qml/Voze/qml/");
}

BoardViewState::BoardViewState(QObject *parent)
    : QObject(parent)
{
    // The card is made once and outlives session changes, so the callback looks up the current
    // session at the moment of the choice.
    m_modeCard = new ModeMenuCard(
        [this](const QString &choice) {
            if (!m_session)
                return;
            // "retry" goes to the loop's retry, every other choice is a pick.
            if (auto *actions = m_session->controller<DrawerActions>())
                actions->pickModeMenu(choice);
        },
        this);
    m_sweep = new ExtendedWindowSweep(this);
    watchScreens();
    // Windows' close events pass the application first; the board only looks.
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
}

BoardViewState::~BoardViewState() = default;

// The screen set-up may have changed: a screen came or went, the main one moved, or one
// changed its place or size.
void BoardViewState::watchScreens()
{
    if (!qGuiApp)
        return;
    // Used for the screens present now and for each one added later; without the second use, a new
    // screen's moves would go unnoticed.
    const auto follow = [this](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this, &BoardViewState::syncExtendedWindow);
    };
    for (QScreen *screen : QGuiApplication::screens())
        follow(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, follow](QScreen *screen) {
        follow(screen);
        syncExtendedWindow();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &BoardViewState::syncExtendedWindow);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &BoardViewState::syncExtendedWindow);
}

bool BoardViewState::eventFilter(QObject *watched, QEvent *event)
{
    // isWindowType() is true only for a QWindow, which is what makes the static cast valid. The
    // base class result lets the event travel on to its window.
    if (event->type() == QEvent::Close && watched->isWindowType())
        noteExtendedWindowWillClose(*static_cast<QWindow *>(watched));
    return QObject::eventFilter(watched, event);
}

void BoardViewState::noteExtendedWindowWillClose(const QWindow &window)
{
    // With the flag at false, the next syncExtendedWindow() sends no close request for a window
    // that is already going.
    if (window.title() == ExtendedDismissHost::title || window.objectName() == ExtendedDismissHost::identifier)
        m_extendedShown = false;
}

void BoardViewState::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    // These are the states watch() connects to. A state added there must be added here too, or the
    // old session would go on driving this board and a session set again would be connected twice.
    if (m_session) {
        for (QObject *state : std::initializer_list<QObject *>{m_session->sheets(), m_session->link(), m_session->chat(),
                                                                m_session->voice(), m_session->hands(),
                                                                m_session->records()})
            disconnect(state, nullptr, this, nullptr);
    }
    m_session = session;
    if (m_session)
        watch();
    // Sent after watch(), so listeners find the new session already wired. layoutChanged() follows
    // even for a null session, since the computed values then drop to their defaults.
    Q_EMIT sessionChanged();
    Q_EMIT layoutChanged();
}

// The observers, attached in the order the board lists them.
void BoardViewState::watch()
{
    SessionStore &s = *m_session;
    // Taken before connecting, so displayMaybeChanged() has a value to compare with and the first
    // unrelated settings change does not pass for a new display.
    m_display = s.records()->settings().display;
    connect(s.records(), &RecordsState::settingsChanged, this, &BoardViewState::displayMaybeChanged);
    connect(s.link(), &LinkState::phoneBoardActiveChanged, this, [this] {
        syncExtendedWindow();
        Q_EMIT layoutChanged();
    });
    SheetsState *sheets = s.sheets();
    // Runs action each time the flag goes down.
    const auto whenLowered = [this](auto *state, auto changed, auto flag, void (BoardViewState::*action)()) {
        // The change signal fires in both directions, so the flag is read when it arrives and only
        // a lowered flag runs the action. With this object as the context, the disconnect in
        // setSession() ends these lambdas as well.
        connect(state, changed, this, [this, state, flag, action] {
            if (!(state->*flag)())
                (this->*action)();
        });
    };
    // A sheet is on screen exactly while its flag is up, so a flag going down is the sheet's
    // dismissal, whoever closed it.
    whenLowered(sheets, &SheetsState::showFirstRunKeyChanged, &SheetsState::showFirstRunKey,
                &BoardViewState::firstRunKeyClosed);
    whenLowered(sheets, &SheetsState::showSetupGuideChanged, &SheetsState::showSetupGuide,
                &BoardViewState::setupGuideClosed);
    whenLowered(s.chat(), &ChatState::showAnswerQRChanged, &ChatState::showAnswerQR, &BoardViewState::answerQrClosed);
    // The opening guide's sync on showSetupGuide and showSettings is the opening guide's own,
    // not in the app yet.
    whenLowered(sheets, &SheetsState::showSettingsChanged, &SheetsState::showSettings,
                &BoardViewState::settingsClosed);
    whenLowered(sheets, &SheetsState::showHistoryChanged, &SheetsState::showHistory,
                &BoardViewState::presentFirstRunIfWaiting);
    whenLowered(sheets, &SheetsState::showGuideChanged, &SheetsState::showGuide,
                &BoardViewState::presentFirstRunIfWaiting);
    connect(sheets, &SheetsState::showKeyboardGuideChanged, this, &BoardViewState::keyboardGuideChanged);
    // A switch to or from the sample page brings a closed banner back, as does a change in whether
    // a keyboard was seen.
    connect(s.link(), &LinkState::usingSampleChanged, this, [this] { setBannerDismissed(false); });
    connect(sheets, &SheetsState::sawKeyboardChanged, this, [this] { setBannerDismissed(false); });
    connect(s.chat(), &ChatState::gradeNoticeChanged, this, &BoardViewState::gradeNoticeChanged);

    // What the placement numbers and shown layers read.
    const auto relayout = [this] { Q_EMIT layoutChanged(); };
    connect(s.chat(), &ChatState::chatOpenChanged, this, relayout);
    connect(s.chat(), &ChatState::chatOffsetXChanged, this, relayout);
    connect(s.chat(), &ChatState::chatOffsetYChanged, this, relayout);
    connect(s.chat(), &ChatState::visualPageURLChanged, this, relayout);
    connect(s.chat(), &ChatState::chatShotChanged, this, relayout);
    connect(s.voice(), &VoiceState::listeningChanged, this, relayout);
    connect(s.voice(), &VoiceState::voicePendingChanged, this, relayout);
    connect(s.voice(), &VoiceState::voiceCardTitleChanged, this, relayout);
    connect(s.hands(), &HandsState::handCountChanged, this, relayout);
    // The card gets its new face before layoutChanged(), so a toast that becomes visible already
    // shows the right content.
    connect(s.link(), &LinkState::modeCardChanged, this, [this] {
        if (m_session)
            m_modeCard->setFace(m_session->link()->modeCard());
        Q_EMIT layoutChanged();
    });
    // The signal reports only later changes, so the face the session already has is set by hand.
    m_modeCard->setFace(s.link()->modeCard());
}

void BoardViewState::setBannerDismissed(bool dismissed)
{
    if (m_bannerDismissed == dismissed)
        return;
    m_bannerDismissed = dismissed;
    Q_EMIT bannerDismissedChanged();
}

void BoardViewState::setDismissedNotice(const QString &notice)
{
    if (m_dismissedNotice == notice)
        return;
    m_dismissedNotice = notice;
    Q_EMIT dismissedNoticeChanged();
    // hintDismissable() reads this text, so the layout values have to be read again too.
    Q_EMIT layoutChanged();
}

double BoardViewState::reserve() const
{
    if (!m_session)
        return 0;
    return BoardMath::chatHintReserve(m_session->chat()->chatOpen(), m_session->chat()->chatOffsetX());
}

std::optional<double> BoardViewState::fixedDrawerHeight() const
{
    // Without a session the drawer's vertical offset counts as 0. An empty result means the drawer
    // has no fixed height.
    return BoardMath::drawerHeight(m_boardSize.height(), m_session ? m_session->chat()->chatOffsetY() : 0);
}

bool BoardViewState::drawerShown() const
{
    return m_session && m_session->chat()->chatOpen() && !m_session->link()->phoneBoardActive();
}

bool BoardViewState::hintDismissable() const
{
    if (!m_session)
        return false;
    return BoardMath::hintDismissable(m_session->voice()->listening(), m_session->voice()->voicePending(),
                                      m_session->chat()->gradeNotice(), m_dismissedNotice);
}

bool BoardViewState::listenCardShown() const
{
    if (!m_session)
        return false;
    const VoiceState &voice = *m_session->voice();
    // The last case is recognised by the card's title text, so it holds only while that title is
    // exactly the one in HintBook.
    return voice.listening() || voice.voicePending() || voice.voiceCardTitle() == HintBook::noSpeechTitle;
}

bool BoardViewState::pageDeckShown() const
{
    return m_session && (m_session->chat()->visualPageURL().has_value() || m_session->chat()->chatShot().has_value());
}

bool BoardViewState::modeToastShown() const
{
    return m_session && m_session->link()->modeCard().phase == ModeMenuFace::Phase::Toast;
}

BoardMath::ChipColours BoardViewState::chip() const
{
    return BoardMath::gestureChip(m_session ? m_session->hands()->handCount() : 0);
}

void BoardViewState::noteBoardSize(const QSizeF &size)
{
    if (m_session) {
        if (auto *actions = m_session->controller<DrawerActions>())
            actions->noteBoard(size);
    }
    // With 1200 x 800 kept, a report of 0 x 0 leaves the size as it is, so no signal goes out and
    // the layers do not jump.
    const QSizeF kept = BoardMath::keepBoardSize(m_boardSize, size);
    if (kept == m_boardSize)
        return;
    m_boardSize = kept;
    Q_EMIT boardSizeChanged();
    Q_EMIT layoutChanged();
}

void BoardViewState::appeared()
{
    syncExtendedWindow();
    // Boot brings the study record up; before it the record has no network to run on.
    if (m_session && m_session->start().booted) {
        if (auto *study = m_session->controller<StudyProcessService>())
            study->start();
    }
}

void BoardViewState::syncExtendedWindow()
{
    // The check runs on every call, before the early return below. Without a session it uses the
    // display name remembered last.
    m_sweep->check(m_session ? m_session->records()->settings().display : m_display);
    // An empty optional is not equal to false, so the first call passes and sends a request. It
    // then stores false, and a second call stops here.
    if (m_extendedShown == false)
        return;
    m_extendedShown = false;
    // A counter, not a flag, so every request is a change that QML can react to without anything
    // having to reset it.
    ++m_extendedCloseRequest;
    Q_EMIT extendedCloseRequestChanged();
}

void BoardViewState::presentFirstRunIfWaiting()
{
    if (!m_session)
        return;
    // The controller lookup may give null, in which case the waiting sheet is left alone.
    if (auto *keys = m_session->controller<ModelKeyActions>())
        keys->presentFirstRunIfWaiting();
}

void BoardViewState::settingsClosed()
{
    if (!m_session)
        return;
    // A set-up guide held back while the settings were open gets its turn before a waiting
    // first-run sheet.
    if (auto *guide = m_session->controller<SetupGuideActions>())
        guide->resumeSetupGuideIfHeld();
    presentFirstRunIfWaiting();
}

void BoardViewState::keyboardGuideChanged()
{
    if (!m_session)
        return;
    const bool open = m_session->sheets()->showKeyboardGuide();
    // Both directions are written to the log, but only closing makes way for a waiting first-run
    // sheet.
    LiveProof::appendLocked(open ? keyboardGuideOpenLine : keyboardGuideCloseLine);
    if (!open)
        presentFirstRunIfWaiting();
}

void BoardViewState::gradeNoticeChanged()
{
    // A notice of nothing but spaces counts as gone. The remembered dismissal is dropped with it,
    // so it does not carry over to a later notice.
    if (m_session && Text::trimmed(m_session->chat()->gradeNotice()).isEmpty())
        setDismissedNotice(QString());
    Q_EMIT layoutChanged();
}

void BoardViewState::displayMaybeChanged()
{
    if (!m_session)
        return;
    // settingsChanged covers every setting, so the display is compared with the remembered one;
    // other edits must not set off a new sweep or close request.
    const QString display = m_session->records()->settings().display;
    if (display == m_display)
        return;
    m_display = display;
    syncExtendedWindow();
}

void BoardViewState::setupGuideClosed()
{
    // A guide that is only on hold is not finished: its marker stays unwritten and the first-run
    // sheet keeps waiting.
    if (!m_session || m_session->start().setupGuideHold)
        return;
    const QString marker = m_session->root() + u'/' + SetupGuide::fileName;
    // The marker and the log line are written only while the guide is still needed, so reopening
    // and closing a finished guide leaves both alone. The first-run sheet gets its chance either
    // way.
    if (SetupGuide::needed(marker)) {
        // Not checked: a marker that cannot be written only brings the guide back next time.
        (void)SetupGuide::markDone(marker);
        LiveProof::appendLocked(setupGuideDismissLine);
    }
    presentFirstRunIfWaiting();
}

void BoardViewState::firstRunKeyClosed()
{
    // Each closing makes a new token, so a copy kept from before no longer matches.
    if (m_session)
        m_session->start().firstRunToken = QUuid::createUuid();
}

void BoardViewState::answerQrClosed()
{
    if (!m_session)
        return;
    if (auto *gate = m_session->controller<AnswerGatePrompts>())
        gate->closeAnswerQR();
}

QUrl BoardViewState::layer(const QString &file) const
{
    // The same path is checked as a file and returned as a URL: "Drawer/ChatDrawer.qml" is looked
    // up under ":/qt/qml/Voze/qml/" and returned under "qrc:/qt/qml/Voze/qml/". An empty name is
    // refused first, as the bare root would name a folder and not a layer.
    if (file.isEmpty() || !QFile::exists(u':' + qmlRoot + file))
        return {};
    return QUrl(QStringLiteral("qrc:") + qmlRoot + file);
}

// Compiled here, where the types its properties name are complete.
#include "moc_BoardViewState.cpp"
