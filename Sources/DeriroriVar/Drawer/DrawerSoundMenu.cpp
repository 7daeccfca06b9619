/*
 * Builds the texts and ticks of a sound menu straight from the session's settings and voice state,
 * and passes presses on to the session's controllers. Nothing is cached: each getter reads the
 * session anew, and one shared changed signal makes the bound properties re-read. Without a
 * session the getters give neutral values and the actions do nothing.
 */
#include "Drawer/DrawerSoundMenu.h"

#include "Drawer/DrawerActions.h"
#include "Session/SessionStore.h"
#include "Speech/ReadAloud.h"
#include "Voice/SpeechRates.h"

#include <QVariantMap>

#include <cmath>

namespace {
QString ticked(bool on, const QString &title)
{
    return on ? QStringLiteral("✓ ") + title : title;
}
}

void DrawerSoundMenu::follow(SessionStore *session)
{
    // The old session's records and voice must stop reporting here before the pointer moves on.
    if (m_session) {
        disconnect(m_session->records(), nullptr, this, nullptr);
        disconnect(m_session->voice(), nullptr, this, nullptr);
    }
    m_session = session;
    if (m_session) {
        connect(m_session->records(), &RecordsState::settingsChanged, this, &DrawerSoundMenu::changed);
        connect(m_session->voice(), &VoiceState::speakingChanged, this, &DrawerSoundMenu::changed);
        if (auto *reading = m_session->controller<ReadAloud>())
            connect(reading, &ReadAloud::readingStartingChanged, this, &DrawerSoundMenu::changed);
    }
    // The new session may differ in every value, so the menu is re-read even when none of its
    // signals fires.
    Q_EMIT changed();
}

QString DrawerSoundMenu::title() const
{
    if (muted())
        return QStringLiteral("已静音");
    return stopShown() ? QStringLiteral("正在读") : QStringLiteral("声音");
}

bool DrawerSoundMenu::muted() const
{
    // No session counts as not muted.
    return m_session && m_session->records()->settings().muted;
}

bool DrawerSoundMenu::stopShown() const
{
    const auto *reading = m_session ? m_session->controller<ReadAloud>() : nullptr;
    // The read-aloud controller's answer is used when there is one; the plain speaking flag stands
    // in only without it.
    return reading ? reading->readingUnderWay() : m_session && m_session->voice()->speaking();
}

QString DrawerSoundMenu::muteTitle() const
{
    return ticked(muted(), QStringLiteral("全局静音（F8）"));
}

QString DrawerSoundMenu::autoTitle() const
{
    return ticked(m_session && m_session->records()->settings().alwaysRead, QStringLiteral("自动播放"));
}

QString DrawerSoundMenu::manualTitle() const
{
    // The exact opposite of autoTitle, so one of the two items is ticked at any time; without a
    // session it is this one.
    return ticked(!(m_session && m_session->records()->settings().alwaysRead), QStringLiteral("不自动播放"));
}

QList<DrawerSoundMenu::Rate> DrawerSoundMenu::rateItems(double current)
{
    QList<Rate> items;
    // The tolerance absorbs rounding in the stored rate: 1.499 still ticks the 1.50 item, while
    // 1.25 is far outside it.
    for (const double r : SpeechRates::menu(current))
        items.append({r, ticked(std::abs(r - current) < 0.01, QString::asprintf("%.2f×", r))});
    return items;
}

QVariantList DrawerSoundMenu::rates() const
{
    QVariantList out;
    if (!m_session)
        return out;
    // The identifier carries the rate with two decimals and no tick, as in "ChatSoundRate-1.50",
    // so it stays the same whichever rate is current.
    for (const Rate &rate : rateItems(m_session->records()->settings().readRate))
        out.append(QVariantMap{{QStringLiteral("value"), rate.value},
                               {QStringLiteral("title"), rate.title},
                               {QStringLiteral("ident"), QStringLiteral("ChatSoundRate-") + QString::asprintf("%.2f", rate.value)}});
    return out;
}

void DrawerSoundMenu::stop()
{
    if (auto *reading = m_session ? m_session->controller<ReadAloud>() : nullptr)
        reading->stopSpeaking();
}

void DrawerSoundMenu::toggleMute()
{
    if (auto *reading = m_session ? m_session->controller<ReadAloud>() : nullptr)
        reading->toggleMute();
}

void DrawerSoundMenu::setAlwaysRead(bool always)
{
    if (!m_session)
        return;
    // The setting is changed before saveSettings is called, so the save comes after the new value
    // is in place. Without that controller the change holds in the records but is not saved from
    // here.
    m_session->records()->editSettings([always](DeskSettings &settings) { settings.alwaysRead = always; });
    if (auto *actions = m_session->controller<DrawerActions>())
        actions->saveSettings();
}

void DrawerSoundMenu::chooseRate(double rate)
{
    if (auto *reading = m_session ? m_session->controller<ReadAloud>() : nullptr)
        reading->setReadRate(rate);
}
