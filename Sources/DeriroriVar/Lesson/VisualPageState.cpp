/*
 * Sits between the chat state and a web view and talks to the latter through signals. Changes of
 * the page address or the command token reach sync, which asks for a load or a wrapped command;
 * the web view's answers come back through loaded, commandDone and stateRead. The buttons do not
 * touch the web view directly: run goes through LessonPageCommands, which raises the token and so
 * leads back to sync. Nothing is sent until both start has been called and a session is set, in
 * either order.
 */
#include "Lesson/VisualPageState.h"

#include "Lesson/LessonPageCommands.h"
#include "Lessons/VisualPage.h"
#include "Platform/TraceText.h"
#include "Session/SessionStore.h"
#include "Shots/ShotActions.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"
#include "Views/WebOrigin.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A JSON number as a 64-bit count: a fraction cut toward zero; none beyond the range.
std::optional<qint64> count(const QJsonValue &value, qint64 otherwise)
{
    // Missing keys land here too, since an undefined value is not a double; strings such as "3"
    // also take the fallback.
    if (!value.isDouble())
        return otherwise;
    // Cutting comes before the range test, so 2.9 gives 2 and -2.9 gives -2. The test must precede
    // the cast, which is undefined for a double outside the range.
    const double n = std::trunc(value.toDouble());
    // 2^63 is the first double beyond the range.
    if (!std::isfinite(n) || n >= 9223372036854775808.0 || n < -9223372036854775808.0)
        return std::nullopt;
    return qint64(n);
}

}

std::optional<VisualPageState::PageState> VisualPageState::readState(const QVariant &result)
{
    if (result.typeId() != QMetaType::QString)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(result.toString().toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const auto page = count(o.value(QStringLiteral("page")), 0);
    const auto pageCount = count(o.value(QStringLiteral("pageCount")), 1);
    // setPageState adds one to the page, which would overflow at the largest value.
    if (!page || !pageCount || *page == std::numeric_limits<qint64>::max())
        return std::nullopt;
    const QJsonValue playing = o.value(QStringLiteral("playing"));
    return PageState{*page, *pageCount, playing.isBool() && playing.toBool()};
}

double VisualPageState::leftDeskWidth(double total, bool chatOpen, double chatOffsetX)
{
    if (!chatOpen)
        return std::max(total, 260.0);
    // Only a negative offset takes more room. A total of 1200 with offset -50 leaves 1200 - 436 -
    // 50 = 714; with offset +50 it leaves 764, and a total of 600 falls to the floor of 260.
    return std::max(total - 436 - std::max(0.0, -chatOffsetX), 260.0);
}

QString VisualPageState::wrapCommand(const QString &command)
{
    // The line break after the command keeps a trailing // comment in it from swallowing the
    // return that follows. The result is turned into JSON text because commandDone parses a
    // string.
    return QStringLiteral("(function () { try {\n") + command
           + QStringLiteral("\n;return JSON.stringify({ok: true}); } catch (e) { "
                            "return JSON.stringify({ok: false, error: String(e && e.message || e)}); } })()");
}

VisualPageState::VisualPageState(QObject *parent) : QObject(parent)
{
    m_poll.setInterval(pollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { Q_EMIT stateWanted(VisualPage::stateJS); });
}

void VisualPageState::setSession(SessionStore *session)
{
    // The connections move to the new session before any signal goes out, and sync runs last to
    // pick up an address or command that was already waiting there. What was last loaded and the
    // last token seen are kept across the change.
    if (m_session == session)
        return;
    m_session = session;
    follow();
    Q_EMIT sessionChanged();
    Q_EMIT layoutChanged();
    Q_EMIT scopeChanged();
    sync();
}

void VisualPageState::follow()
{
    // Without dropping the old connections, a former session's chat would still trigger relayouts
    // and syncs here.
    for (const auto &c : std::as_const(m_watching))
        disconnect(c);
    m_watching.clear();
    if (!m_session)
        return;
    ChatState *chat = m_session->chat();
    const auto relayout = [this] { Q_EMIT layoutChanged(); };
    m_watching << connect(chat, &ChatState::chatOpenChanged, this, relayout)
               << connect(chat, &ChatState::chatOffsetXChanged, this, relayout)
               << connect(chat, &ChatState::visualPageURLChanged, this, &VisualPageState::sync)
               << connect(chat, &ChatState::visualPageTokenChanged, this, &VisualPageState::sync);
}

void VisualPageState::setDeskWidth(double width)
{
    if (m_deskWidth == width)
        return;
    m_deskWidth = width;
    Q_EMIT layoutChanged();
}

double VisualPageState::leftWidth() const
{
    if (!m_session)
        return leftDeskWidth(m_deskWidth, false, 0);
    const ChatState &chat = *m_session->chat();
    return leftDeskWidth(m_deskWidth, chat.chatOpen(), chat.chatOffsetX());
}

QUrl VisualPageState::scope() const
{
    return m_session ? WebOrigin::loopbackServer(m_session->pages().boundPort()) : QUrl();
}

QString VisualPageState::headerIndicator() const
{
    return QStringLiteral("第 %1 / %2 页").arg(m_pageIndex).arg(m_pageCount);
}

QString VisualPageState::footerIndicator() const
{
    return QStringLiteral("%1 / %2").arg(m_pageIndex).arg(m_pageCount);
}

QString VisualPageState::playPauseTitle() const
{
    return m_playing ? VisualPage::pauseTitle : VisualPage::playTitle;
}

QString VisualPageState::headerTitle()
{
    return QStringLiteral("🎬 动画讲解");
}

QString VisualPageState::headerSubtitle()
{
    return QStringLiteral("· 按页播放");
}

QString VisualPageState::previousTitle()
{
    return VisualPage::prevTitle;
}

QString VisualPageState::nextTitle()
{
    return VisualPage::nextTitle;
}

QString VisualPageState::replayTitle()
{
    return VisualPage::replayTitle;
}

QString VisualPageState::closeTitle()
{
    return VisualPage::closeTitle;
}

QString VisualPageState::hint()
{
    return VisualPage::pageDeckHint;
}

void VisualPageState::start()
{
    m_started = true;
    Q_EMIT scopeChanged();
    sync();
}

// Safe to call repeatedly: it compares the chat state with what was last handled and acts on
// differences only. A load is requested before a command when both are new.
void VisualPageState::sync()
{
    if (!m_started || !m_session)
        return;
    const ChatState &chat = *m_session->chat();
    const QString address = chat.visualPageURL().value_or(QString());
    if (address != m_loaded) {
        // Remembered even when empty or unusable, so a bad address is not tried again on the next
        // sync. An empty address also clears the memory, which lets the same page load again after
        // it was closed.
        m_loaded = address;
        const QUrl url(address, QUrl::StrictMode);
        if (!address.isEmpty() && url.isValid() && !url.scheme().isEmpty())
            Q_EMIT loadRequested(url);
    }
    if (chat.visualPageToken() != m_commandToken) {
        // Taken over before the command is looked at, so a blank command uses up its token.
        // Comparing for difference rather than order means several raises before a sync run just
        // the latest command.
        m_commandToken = chat.visualPageToken();
        const QString command = Text::trimmed(chat.visualPageCommand());
        if (!command.isEmpty())
            Q_EMIT commandWanted(wrapCommand(command));
    }
}

void VisualPageState::run(const QString &script)
{
    if (!m_session)
        return;
    // Setting the token there fires visualPageTokenChanged, and sync then emits the command.
    // Without the controller the press does nothing.
    if (auto *commands = m_session->controller<LessonPageCommands>())
        commands->runVisualPage(script);
}

void VisualPageState::previous()
{
    // Checked here as well as offered as a property, so a call from the view on page 1 sends
    // nothing. The other buttons have no such guard.
    if (previousEnabled())
        run(VisualPage::prevJS);
}

void VisualPageState::next()
{
    run(VisualPage::nextJS);
}

void VisualPageState::togglePlay()
{
    run(VisualPage::togglePlayJS);
}

void VisualPageState::replay()
{
    run(VisualPage::replayJS);
}

void VisualPageState::close()
{
    if (!m_session)
        return;
    // Only asks for the close; the view follows when the address in the chat state changes.
    if (auto *shots = m_session->controller<ShotActions>())
        shots->closeVisualPage();
}

void VisualPageState::loaded()
{
    LiveProof::appendLocked(loadedLine);
    Q_EMIT stateWanted(VisualPage::stateJS);
    m_poll.start(); // one poll timer, restarted by every finished load
}

void VisualPageState::commandDone(const QVariant &result)
{
    // A result that is not JSON text of an object becomes an empty object, so ok reads false and
    // the default error text below is used.
    const QJsonObject outcome = QJsonDocument::fromJson(result.toString().toUtf8()).object();
    if (outcome.value(QStringLiteral("ok")).toBool()) {
        LiveProof::appendLocked(commandOkLine);
    } else {
        // A script that does not even parse gives no outcome at all.
        const QString error = outcome.value(QStringLiteral("error")).toString(QStringLiteral("script did not run"));
        LiveProof::appendLocked(QStringLiteral("status visual js-fail ") + TraceText::clean(error) + u'\n');
    }
    // Asked after failures too, since a script may have moved the page before it threw.
    Q_EMIT stateWanted(VisualPage::stateJS);
}

void VisualPageState::stateRead(const QVariant &result)
{
    const std::optional<PageState> state = readState(result);
    if (!state)
        return;
    // The reading is copied and applied on a later turn of the event loop, so the properties do
    // not change inside the web view's callback. With this object as context, the call is dropped
    // if it is destroyed first.
    QMetaObject::invokeMethod(this, [this, s = *state] { setPageState(s); }, Qt::QueuedConnection);
}

void VisualPageState::setPageState(const PageState &state)
{
    // From the page's 0-based number to the shown 1-based one: 0 gives 1, 4 gives 5, and anything
    // negative gives 1. The count is not forced to be at least the index.
    const qint64 index = std::max<qint64>(state.page + 1, 1);
    const qint64 count = std::max<qint64>(state.pageCount, 1);
    // Polling brings the same state again and again; without this check every reading would
    // re-evaluate the bindings.
    if (index == m_pageIndex && count == m_pageCount && state.playing == m_playing)
        return;
    m_pageIndex = index;
    m_pageCount = count;
    m_playing = state.playing;
    Q_EMIT pageStateChanged();
}

void VisualPageState::pageMessage(const QString &handler, const QJsonValue &body)
{
    // Messages come from the page's own script, so anything but the exact handler and text is
    // ignored.
    if (handler != handlerName || !body.isString() || body.toString() != closeMessage)
        return;
    QMetaObject::invokeMethod(this, &VisualPageState::close, Qt::QueuedConnection);
}

// Compiled here, where the types its properties name are complete.
#include "moc_VisualPageState.cpp"
