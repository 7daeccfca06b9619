/*
 * Keeps a snapshot of what the top bar and the hardware card show, and carries out their presses.
 * Signals from the session, the battery monitor and the hand models lead to refresh, which reads
 * everything into a new Face, compares it with m_face and emits changed when the shown values
 * differ. Pills, chips and rows are built on demand from that snapshot. Presses go the other way,
 * to the session's controllers and state objects, whose own signals bring the result back. The
 * focus and hover flags lie outside Face and are announced separately.
 */
#include "Board/TopBarState.h"

#include "Board/BoardNotices.h"
#include "Board/BoardPictureModel.h"
#include "Board/BoardViewState.h"
#include "DeskShell/HardwareDetailCopy.h"
#include "DeskShell/PhoneBoardChrome.h"
#include "Drawer/DrawerActions.h"
#include "Guides/StartPageModel.h"
#include "Imaging/HandDetector.h"
#include "Imaging/HandModels.h"
#include "Phone/PhoneConnect.h"
#include "Session/SessionStore.h"
#include "Speech/PermissionControl.h"
#include "Speech/VoiceRoute.h"
#include "Study/StudyProcessService.h"
#include "Transport/PhoneBatteryMonitor.h"
#include "Views/DeskChrome.h"

#include <tuple>

namespace {

// Both looks of a pill. The pill functions keep theirs in a function static, so the DeskChrome
// colours are read once, on the first call.
struct Pill {
    QColor fillOn, fillOff, strokeOn, strokeOff, textOn, textOff;
    double width;
};

// The keys are plain strings looked up by whoever draws the chip, so renaming one here breaks no
// build but leaves that value missing there. A chip that is given no width carries -1.
QVariantMap face(const QString &text, const BoardMath::ChipColours &colours, bool bold = false, double width = -1)
{
    return {{QStringLiteral("text"), text},         {QStringLiteral("fill"), colours.fill},
            {QStringLiteral("stroke"), colours.stroke}, {QStringLiteral("foreground"), colours.foreground},
            {QStringLiteral("bold"), bold},         {QStringLiteral("width"), width}};
}

// A pill's "on" form is bold as well.
QVariantMap pill(const QString &text, const Pill &p, bool on)
{
    return face(text, on ? BoardMath::ChipColours{p.fillOn, p.strokeOn, p.textOn}
                         : BoardMath::ChipColours{p.fillOff, p.strokeOff, p.textOff},
                on, p.width);
}

} // namespace

// Compared by what is shown: a lag of 38.6 or 38.7 ms both read "39ms".
bool TopBarState::Face::operator==(const Face &other) const
{
    // Whatever refresh stores must reach this tuple, as a value or through a text made from it;
    // otherwise a change in it alone compares equal and is not published. The streaming flag, for
    // example, is covered by the gesture row and the gesture help.
    const auto shown = [](const Face &f) {
        const StatusCluster::Facts &c = f.facts;
        return std::tuple(StatusCluster::linkChip(c), StatusCluster::speedChip(c), StatusCluster::gestureChip(c.handCount),
                          StatusCluster::hardwareRows(c), StatusCluster::gestureHelp(c), c.livePicture,
                          f.pageReady, f.drawEnabled, f.chatOpen, f.sawKeyboard, f.bannerNotice, f.pageDeck,
                          f.copilotNeedsNotice, f.permissionText, f.permissionButton);
    };
    return shown(*this) == shown(other);
}

TopBarState::TopBarState(QObject *parent)
    : BoardPart(parent)
{
    // The desk's one battery monitor, when the app has made it; views set their own otherwise.
    m_battery = PhoneBatteryMonitor::desk();
    if (m_battery)
        connect(m_battery, &PhoneBatteryMonitor::lineChanged, this, &TopBarState::refresh);
    // The session is looked up when the function runs, not when it is made, so none has to be
    // attached yet. Without a session or a StartPageModel the call does nothing.
    m_openStartPage = [this] {
        if (auto *page = session() ? session()->controller<StartPageModel>() : nullptr)
            page->reopen();
    };
}

TopBarState::~TopBarState() = default;

void TopBarState::followBoard(BoardViewState &board)
{
    // Dismissal is read from the board by bannerShown and is not part of Face, so refresh would
    // find no difference; the signal therefore goes straight to changed.
    connect(&board, &BoardViewState::bannerDismissedChanged, this, &TopBarState::changed);
}

void TopBarState::setBattery(PhoneBatteryMonitor *battery)
{
    if (m_battery == battery)
        return;
    // The old monitor is cut off first, or its line changes would go on causing refreshes after it
    // was replaced.
    if (m_battery)
        disconnect(m_battery, nullptr, this, nullptr);
    m_battery = battery;
    if (m_battery)
        connect(m_battery, &PhoneBatteryMonitor::lineChanged, this, &TopBarState::refresh);
    Q_EMIT batteryChanged();
    // Swapping monitors brings no lineChanged by itself, so the new monitor's present line, or the
    // missing text for a null one, is fetched here.
    refresh();
}

// Every published value the column shows. The stream's link flags have no signal of their
// own; they are read again whenever the link's published state moves.
void TopBarState::followSession(SessionStore &s)
{
    // The returned state serves until the callback reports another. The callback stores the new
    // one before refreshing, because refresh copies m_handModels into the facts.
    m_handModels = HandModels::follow(HandDetector::defaultModelFolder(), this, [this](HandModels::State found) {
        m_handModels = found;
        refresh();
    });
    // A value that refresh starts to read needs its signal in this list, or the column shows it
    // only after something else has changed.
    LinkState *link = s.link();
    on(link, &LinkState::frameChanged);
    on(link, &LinkState::usingSampleChanged);
    on(link, &LinkState::fpsChanged);
    on(link, &LinkState::latencyMsChanged);
    on(link, &LinkState::frameWidthChanged);
    on(link, &LinkState::frameHeightChanged);
    on(link, &LinkState::usbDeviceSeenChanged);
    on(link, &LinkState::linkStatusChanged);
    on(link, &LinkState::staticImportActiveChanged);
    on(link, &LinkState::pictureStaleChanged);
    on(s.hands(), &HandsState::handCountChanged);
    on(s.hands(), &HandsState::drawEnabledChanged);
    on(s.chat(), &ChatState::chatOpenChanged);
    on(s.chat(), &ChatState::visualPageURLChanged);
    on(s.chat(), &ChatState::chatShotChanged);
    on(s.sheets(), &SheetsState::sawKeyboardChanged);
    on(s.sheets(), &SheetsState::keyboardListedChanged);
    on(s.sheets(), &SheetsState::inputsUnlistedChanged);
    on(s.sheets(), &SheetsState::permissionLineChanged);
    on(s.records(), &RecordsState::settingsChanged);
    on(s.records(), &RecordsState::copilotDecisionChanged);
    // Looked up once, so the study service must already be with the session at this point. One
    // added later would still be read by refresh, but its signal would not be heard.
    if (auto *study = s.controller<StudyProcessService>())
        on(study, &StudyProcessService::pageReadyChanged);
}

void TopBarState::refresh()
{
    // Starts from a default Face, so with no session the column falls back to the defaults instead
    // of keeping the last session's values.
    Face next;
    if (SessionStore *s = session()) {
        const LinkState &link = *s->link();
        const DeskSettings &settings = s->records()->settings();
        StatusCluster::Facts &f = next.facts;
        f.livePicture = BoardPictureModel::livePicture(link);
        f.streaming = link.streaming();
        const StreamDesk &stream = s->stream();
        // Uses the livePicture set above, so that line must stay first; the banner choice further
        // down reads both results.
        f.linkWaiting = StatusCluster::linkWaiting(f.livePicture, link.usbDeviceSeen(), stream.networkControlUp(),
                                                   stream.controlUp(), stream.usbPictureOpen());
        f.source = PictureSources::of(settings.videoSource, stream.linkedPhonePlatform());
        f.wifiPicture = stream.wifiPictureUp();
        f.latencyMs = link.latencyMs();
        f.fps = link.fps();
        f.frameWidth = link.frameWidth();
        f.frameHeight = link.frameHeight();
        f.handCount = s->hands()->handCount();
        f.handModels = m_handModels;
        f.micEnabled = settings.micEnabled;
        f.audioInput = settings.audioInput;
        const auto *route = s->controller<VoiceRoute>();
        // Without a VoiceRoute the computer counts as having no microphone: the row reads
        // noMicrophone when the computer is picked, and the banner choice is told the same.
        f.computerMic = route && route->hasMicrophone();
        f.speakerEnabled = settings.speakerEnabled;
        f.speakerRoute = settings.speakerRoute;
        f.asrRoute = settings.asrRoute;
        f.ttsRoute = settings.ttsRoute;
        f.batteryLine = m_battery ? m_battery->line() : HardwareDetailCopy::missing;
        if (auto *study = s->controller<StudyProcessService>())
            next.pageReady = study->pageReady();
        next.drawEnabled = s->hands()->drawEnabled();
        next.chatOpen = s->chat()->chatOpen();
        const SheetsState &sheets = *s->sheets();
        // The chip needs a keyboard that was seen or is listed. The banner also accepts
        // inputsUnlisted, so where no inputs are listed the chip can say the keyboard is not
        // connected while the banner treats it as present.
        next.sawKeyboard = sheets.sawKeyboard() || sheets.keyboardListed();
        // A computer that lists no input device cannot tell a keyboard is missing.
        next.bannerNotice = BoardNotices::bannerNotice(next.sawKeyboard || sheets.inputsUnlisted(), f.livePicture,
                                                       link.staticImportActive(), f.linkWaiting, f.computerMic,
                                                       stream.linkedPhonePlatform());
        next.pageDeck = board()->pageDeckShown();
        const auto &copilot = s->records()->copilotDecision();
        // Having no decision counts as nothing to announce.
        next.copilotNeedsNotice = copilot.has_value() && copilot->needNotify;
        if (const auto &permission = s->sheets()->permissionLine()) {
            next.permissionText = permission->line;
            next.permissionButton = permission->button;
        }
    }
    // Going from 38.6 to 38.7 ms stops here and m_face keeps 38.6, which is harmless because the
    // getters make the same words from either.
    if (next == m_face)
        return;
    // Stored before the signal goes out, because receivers answer it by calling the getters, and
    // those read m_face.
    m_face = next;
    Q_EMIT changed();
}

QString TopBarState::deskTitle()
{
    return PhoneBoardChrome::deskTitle();
}

QVariantMap TopBarState::studyPill() const
{
    static const Pill study{DeskChrome::greenBg(), DeskChrome::pill(),    DeskChrome::green(),
                            DeskChrome::border(),  DeskChrome::greenText(), DeskChrome::muted(), 64};
    return pill(QStringLiteral("伴学"), study, m_face.pageReady);
}

QVariantMap TopBarState::drawPill() const
{
    static const Pill draw{DeskChrome::greenBg(), DeskChrome::pill(),    DeskChrome::green(),
                           DeskChrome::border(),  DeskChrome::greenText(), DeskChrome::text(), 64};
    return pill(QStringLiteral("框题"), draw, m_face.drawEnabled);
}

QVariantMap TopBarState::chatPill() const
{
    // The text is cyan in both states, so on and off differ by fill, border and boldness alone.
    static const Pill chat{DeskChrome::cyanBg(), DeskChrome::pill(), DeskChrome::cyanBorder(),
                           DeskChrome::border(), DeskChrome::cyan(), DeskChrome::cyan(), 58};
    return pill(QStringLiteral("问答"), chat, m_face.chatOpen);
}

QVariantMap TopBarState::focusPill() const
{
    static const Pill focus{DeskChrome::greenBg(), DeskChrome::pill(),    DeskChrome::green(),
                            DeskChrome::border(),  DeskChrome::greenText(), DeskChrome::text(), 92};
    // The busy flag is not in Face, so refresh cannot notice it; setFocusBusy emits changed itself
    // to have this pill built again.
    return pill(m_focusBusy ? QStringLiteral("对焦中") : QStringLiteral("自动对焦"), focus, m_focusBusy);
}

QVariantMap TopBarState::connectPill()
{
    return face(QStringLiteral("连接手机"), {DeskChrome::pill(), DeskChrome::border(), DeskChrome::text()});
}

QVariantMap TopBarState::keyboardChip() const
{
    if (m_face.sawKeyboard)
        return face(QStringLiteral("键盘已连上"), {DeskChrome::liveBg(), DeskChrome::liveBorder(), DeskChrome::greenText()});
    return face(QStringLiteral("键盘还没连上"), {DeskChrome::card(), DeskChrome::border(), DeskChrome::muted()});
}

QVariantMap TopBarState::linkChip() const
{
    // connectionLive is true while waiting as well, so USB·等待 gets the same colours as a working
    // link.
    return face(StatusCluster::linkChip(m_face.facts),
                StatusCluster::linkColours(StatusCluster::connectionLive(m_face.facts)));
}

QVariantMap TopBarState::rateChip() const
{
    const QString text = StatusCluster::speedChip(m_face.facts);
    // The colours are picked from the very text that is shown, so the two cannot disagree.
    return face(text, StatusCluster::rateColours(text));
}

QVariantMap TopBarState::gestureChip() const
{
    return face(StatusCluster::gestureChip(m_face.facts.handCount), StatusCluster::gestureColours(m_face.facts));
}

QVariantList TopBarState::hardwareRows() const
{
    QVariantList rows;
    for (const StatusCluster::Row &row : StatusCluster::hardwareRows(m_face.facts)) {
        // Muting is settled here from the finished text, so a reader of the rows need not know
        // which wordings stand for something absent.
        rows.append(QVariantMap{{QStringLiteral("label"), row.label},
                                {QStringLiteral("value"), row.value},
                                {QStringLiteral("muted"), StatusCluster::mutedValue(row.value)}});
    }
    return rows;
}

bool TopBarState::bannerShown() const
{
    // With no board attached the notice counts as not dismissed. Dismissal hides the banner but
    // leaves the notice in m_face, so bannerButton still returns its label.
    return m_face.bannerNotice.has_value() && !(board() && board()->bannerDismissed()) && !m_face.pageDeck;
}

bool TopBarState::copilotShown() const
{
    // Unlike the banner this notice has no dismissal here: it goes when the decision no longer
    // asks for it or when the page deck comes up.
    return m_face.copilotNeedsNotice && !m_face.pageDeck;
}

void TopBarState::openStudyPage()
{
    if (SessionStore *s = session()) {
        if (auto *study = s->controller<StudyProcessService>())
            study->openPage();
    }
}

void TopBarState::toggleDraw()
{
    SessionStore *s = session();
    if (!s)
        return;
    HandsState &hands = *s->hands();
    hands.setDrawEnabled(!hands.drawEnabled());
    // Going from on to off also asks for the gesture draft to be dropped; switching on sends no
    // such request. The pill follows through drawEnabledChanged.
    if (!hands.drawEnabled())
        Q_EMIT s->events().dropGestureDraftRequested();
}

void TopBarState::toggleChat()
{
    if (SessionStore *s = session()) {
        // Nothing is set on the pill here; chatOpenChanged brings the new state back through
        // refresh.
        if (auto *actions = s->controller<DrawerActions>())
            actions->toggleChat();
    }
}

void TopBarState::pressFocus()
{
    // The pill flashes only where a focus went out; the status line says why none did.
    SessionStore *s = session();
    auto *actions = s ? s->controller<DrawerActions>() : nullptr;
    if (!actions || !actions->focus())
        return;
    setFocusBusy(true);
    // Each press ends its own spell; a second press does not put off the first one's end.
    m_after(focusSpell, this, [this] { setFocusBusy(false); });
}

void TopBarState::setFocusBusy(bool busy)
{
    // Keeps overlapping spells quiet: after two quick presses the first delayed call clears the
    // flag, and the second finds it already false and emits nothing.
    if (m_focusBusy == busy)
        return;
    m_focusBusy = busy;
    Q_EMIT focusBusyChanged();
    Q_EMIT changed();
}

void TopBarState::connectIPhone()
{
    if (SessionStore *s = session()) {
        if (auto *connect = s->controller<PhoneConnect>())
            connect->connectIPhone(true);
    }
}

void TopBarState::openSettings()
{
    if (SessionStore *s = session()) {
        // The tab is chosen before the sheet is shown, so it opens on tab 0 and not on whichever
        // was used last.
        s->sheets()->setSettingsTab(0);
        s->sheets()->setShowSettings(true);
    }
}

void TopBarState::setHardwareHover(bool inside)
{
    // Say entering makes the token 1 and leaving makes it 2, which the delayed call remembers.
    // Entering again in time makes it 3, so that call finds 3 instead of 2 and leaves the card
    // open; with no new entry it still finds 2 and closes it.
    const qint64 token = ++m_hardwareToken;
    if (inside) {
        if (!m_hardwareHover) {
            m_hardwareHover = true;
            Q_EMIT hardwareHoverChanged();
        }
        return;
    }
    // Moving onto the card, or back, bumps the token first and so keeps the card open.
    m_after(hoverGrace, this, [this, token] {
        // Several leaves in a row each schedule a call, but just the last one holds the current
        // token, so the card closes once and the signal goes out once.
        if (m_hardwareToken != token || !m_hardwareHover)
            return;
        m_hardwareHover = false;
        Q_EMIT hardwareHoverChanged();
    });
}

void TopBarState::openStartPage()
{
    // Runs the function set in the constructor unless another has taken its place; an empty one
    // makes the press do nothing.
    if (m_openStartPage)
        m_openStartPage();
}

void TopBarState::showGuide()
{
    if (SessionStore *s = session())
        s->sheets()->setShowGuide(true);
}

QString TopBarState::bannerButton() const
{
    return m_face.bannerNotice ? BoardNotices::bannerButton(m_face.bannerNotice->kind) : QString();
}

void TopBarState::pressBanner()
{
    // A Connecting notice leads to the start page. Other kinds lead to the guide, and so does a
    // press that arrives when a refresh has already cleared the notice.
    if (m_face.bannerNotice && m_face.bannerNotice->kind == BoardNotices::Banner::Kind::Connecting)
        openStartPage();
    else
        showGuide();
}

void TopBarState::dismissBanner()
{
    // The board owns the flag, and its bannerDismissedChanged returns through followBoard as
    // changed, so nothing is emitted here.
    if (board())
        board()->setBannerDismissed(true);
}

void TopBarState::openPermissionSettings()
{
    // The permission line stays in m_face after the press; it goes or changes when
    // permissionLineChanged brings a refresh.
    if (SessionStore *s = session()) {
        if (auto *permissions = s->controller<PermissionControl>())
            permissions->openPermissionSettings();
    }
}
