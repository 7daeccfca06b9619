/*
 * Gathers the phone link's state into one value from which the page's texts are read. Link
 * signals, session events and a timer all lead to refresh, which builds a fresh State, compares it
 * with the kept one and emits changed only on a difference. Binding a session moves the
 * connections over, replaces the pick card and restarts the timer. The buttons hand over to the
 * session's controllers and do nothing where these are absent.
 */
#include "PhonePageModel.h"

#include "Guides/HelpWiki.h"
#include "Guides/IPhoneLinkGuide.h"
#include "Phone/PhoneConnect.h"
#include "Records/PhonePageReport.h"
#include "Settings/SettingsPages.h"
#include "Support/DeskVersion.h"

namespace {

constexpr int pollMs = 1000;

} // namespace

PhonePageModel::PhonePageModel(QObject *parent) : QObject(parent)
{
    m_poll.setInterval(pollMs);
    connect(&m_poll, &QTimer::timeout, this, &PhonePageModel::refresh);
    // Fills the card and banner for the state without a session; the timer starts only once a
    // session is bound.
    refresh();
}

void PhonePageModel::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    // The old session's link and events are let go first, or they would go on triggering refreshes
    // for a session no longer shown.
    if (m_session) {
        disconnect(m_session->link(), nullptr, this, nullptr);
        disconnect(&m_session->events(), nullptr, this, nullptr);
    }
    // The card belongs to one session, so it goes with it. Deleting clears the QPointer, and
    // pickCard stays null unless the new session can make one.
    delete m_pickCard;
    m_session = session;
    m_poll.stop();
    if (m_session) {
        LinkState *link = m_session->link();
        // The loop needs signals of one common type, so one with other parameters must be
        // connected separately.
        for (const auto signal : {&LinkState::linkStatusChanged, &LinkState::phoneProbeTextChanged,
                                  &LinkState::phoneProbeBusyChanged, &LinkState::usbDeviceSeenChanged})
            connect(link, signal, this, &PhonePageModel::refresh);
        SessionEvents &events = m_session->events();
        connect(&events, &SessionEvents::controlReady, this, &PhonePageModel::refresh);
        connect(&events, &SessionEvents::peerLost, this, &PhonePageModel::refresh);
        connect(&events, &SessionEvents::usbDevice, this, &PhonePageModel::refresh);
        if (auto *pages = m_session->controller<SettingsPages>())
            m_pickCard = pages->makePhonePickCard(this);
        m_poll.start();
    }
    refresh();
    // Sent last, so that bindings on pickCard find the new card.
    Q_EMIT sessionChanged();
}

void PhonePageModel::refresh()
{
    // Without a session: no probe, no status, both links down.
    State next;
    SettingsPages::LinkUp up;
    QString status;
    if (m_session) {
        const LinkState &link = *m_session->link();
        if (auto *pages = m_session->controller<SettingsPages>())
            up = pages->linkUp();
        next.probe = link.phoneProbeText();
        next.busy = link.phoneProbeBusy();
        status = link.linkStatus();
    }
    next.card = IPhoneTroubleGuide::card(next.probe, up.control, up.video);
    next.face = PhoneLinkFaceBook::face(status, up.control, up.video);
    // Keeps the timer from redrawing an unchanged page every second. Busy is part of the
    // comparison, so a probe ending with the same text still emits changed and the button title
    // returns to normal.
    if (next == m_state)
        return;
    m_state = next;
    Q_EMIT changed();
}

QString PhonePageModel::portsLine()
{
    return QStringLiteral("画面端口 %1，控制端口 %2。安卓手机插数据线时经 adb 转发端口，不往手机里装东西。")
        .arg(uint(DeskVersion::videoPort))
        .arg(uint(DeskVersion::controlPort));
}

QString PhonePageModel::probeIdentFor(const QString &probe)
{
    // Either phrase alone is enough, anywhere in the probe text; an empty probe gets the ordinary
    // identifier.
    if (probe.contains(QStringLiteral("仅充电模式下允许 ADB 调试")) || probe.contains(QStringLiteral("健康使用手机")))
        return QStringLiteral("phone-charge-only-hint");
    return QStringLiteral("PhoneProbe");
}

QString PhonePageModel::detectTitle() const
{
    return m_state.busy ? QStringLiteral("正在检测…") : PhonePageReport::detectTitle();
}

QString PhonePageModel::connectOnlyTitle()
{
    return PhonePageReport::connectOnlyTitle();
}

QString PhonePageModel::cameraOnlyTitle()
{
    return PhonePageReport::cameraOnlyTitle();
}

QString PhonePageModel::guideTitle()
{
    return HelpWiki::phoneGuideTitle;
}

QString PhonePageModel::settingsNote()
{
    return IPhoneLinkGuide::settingsNote;
}

void PhonePageModel::detect()
{
    // Nothing is reported back here: the outcome reaches the page through the link signals or the
    // next timed refresh.
    if (m_session)
        if (auto *connect = m_session->controller<PhoneConnect>())
            connect->detectThenConnect(true);
}

void PhonePageModel::connectOnly()
{
    if (m_session)
        if (auto *connect = m_session->controller<PhoneConnect>())
            connect->connectOnly();
}

void PhonePageModel::cameraOnly()
{
    if (m_session)
        if (auto *connect = m_session->controller<PhoneConnect>())
            connect->openCameraOnly();
}

void PhonePageModel::openGuide()
{
    if (m_session)
        if (auto *pages = m_session->controller<SettingsPages>())
            pages->openHelp(HelpWiki::phoneGuideTopic);
}
