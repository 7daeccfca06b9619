/*
 * Keeps the state of the drawer's frame for QML and passes its button presses to the session's
 * state or controllers. setSession comes first: it moves the signal connections and the three
 * child parts to the new session, and until then the actions do nothing. A title drag runs through
 * dragTitle, which holds the card on the board, and ends in endTitleDrag, which docks it. The
 * session is held weakly, so one that has been destroyed reads as null in each check.
 */
#include "Drawer/ChatDrawerState.h"

#include "Chat/ChatDrawerDrag.h"
#include "Dialog/DialogSkills.h"
#include "Drawer/ChatActions.h"
#include "Drawer/DrawerActions.h"
#include "Drawer/DrawerComposer.h"
#include "Drawer/DrawerSoundMenu.h"
#include "Drawer/PendingShotRow.h"
#include "Session/SessionStore.h"
#include "Speech/DialogSkillsControl.h"

#include <QFile>
#include <QSettings>

#include <cmath>

ChatDrawerState::ChatDrawerState(QObject *parent)
    : QObject(parent),
      m_sound(new DrawerSoundMenu(this)),
      m_pending(new PendingShotRow(this)),
      m_composer(new DrawerComposer(this))
{
    // A stored value counts only if it converts to a number; a missing one or a text such as "abc"
    // leaves the default of 1.
    const QVariant stored = QSettings().value(DialogSkills::TextScale::key);
    bool number = false;
    const double scale = stored.toDouble(&number);
    if (stored.isValid() && number)
        m_textScale = scale;
}

ChatDrawerState::~ChatDrawerState() = default;

void ChatDrawerState::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    // Without this, the old session's chat and skills would go on driving this drawer after the
    // switch.
    if (m_session) {
        disconnect(m_session->chat(), nullptr, this, nullptr);
        if (auto *skills = m_session->controller<DialogSkillsControl>())
            disconnect(skills, nullptr, this, nullptr);
    }
    m_session = session;
    if (m_session) {
        ChatState *chat = m_session->chat();
        connect(chat, &ChatState::followIDChanged, this, &ChatDrawerState::followChanged);
        connect(chat, &ChatState::solvingChanged, this, &ChatDrawerState::followChanged);
        // "字大一点" and its undo change the size while the drawer shows.
        if (auto *skills = m_session->controller<DialogSkillsControl>())
            connect(skills, &DialogSkillsControl::textScaleChanged, this, &ChatDrawerState::setTextScale);
    }
    // The parts are moved before the signals go out, so a binding that wakes on sessionChanged
    // finds them on the same session. A null session is passed on too.
    m_sound->follow(session);
    m_pending->follow(session);
    m_composer->follow(session);
    Q_EMIT sessionChanged();
    Q_EMIT followChanged();
}

QString ChatDrawerState::dragHelp()
{
    return ChatDrawerDrag::help;
}

bool ChatDrawerState::followShown() const
{
    return m_session && m_session->chat()->followID().has_value();
}

QString ChatDrawerState::followCaption() const
{
    return m_session && m_session->chat()->solving() ? QStringLiteral("追问中") : QStringLiteral("追问上下文");
}

void ChatDrawerState::setTextScale(double scale)
{
    // Stops an unchanged scale from being written to the settings and announced again.
    if (m_textScale == scale)
        return;
    m_textScale = scale;
    QSettings().setValue(DialogSkills::TextScale::key, scale);
    Q_EMIT textScaleChanged();
}

void ChatDrawerState::dragTitle(double dx, double dy)
{
    if (!m_session)
        return;
    ChatState &chat = *m_session->chat();
    if (!m_titleDragging) {
        // The distance is measured diagonally: (0.6, 0.6) is about 0.85 and starts nothing, (1, 0)
        // starts a drag.
        if (std::hypot(dx, dy) < dragStartDistance)
            return;
        m_titleDragging = true;
        // dx and dy count from the start of the drag, so they are added to this fixed origin. From
        // 100, moves of 10 and then 15 give 115 before clamping; adding to the current offset
        // would give 125.
        m_titleDragX = chat.chatOffsetX();
        m_titleDragY = chat.chatOffsetY();
        Q_EMIT titleDraggingChanged();
    }
    const SessionPlain::Chat &asks = m_session->asks();
    const ChatDrawerDrag::Offset held =
        ChatDrawerDrag::clamp(m_titleDragX + dx, m_titleDragY + dy, asks.boardWidth, asks.boardHeight);
    chat.setChatOffsetX(held.x);
    chat.setChatOffsetY(held.y);
}

void ChatDrawerState::endTitleDrag()
{
    if (!m_titleDragging)
        return;
    // Cleared before the session check, so a drag also ends when its session went away meanwhile.
    m_titleDragging = false;
    Q_EMIT titleDraggingChanged();
    if (!m_session)
        return;
    ChatState &chat = *m_session->chat();
    const ChatDrawerDrag::Offset docked = ChatDrawerDrag::dock(chat.chatOffsetX(), chat.chatOffsetY());
    chat.setChatOffsetX(docked.x);
    chat.setChatOffsetY(docked.y);
}

QUrl ChatDrawerState::part(const QString &file) const
{
    // The same path is used in two forms: ":/qt/qml/…" for the file check and "qrc:/qt/qml/…" for
    // the URL.
    static const QString root = QStringLiteral("/qt/qml/Voze/qml/");
    if (file.isEmpty() || !QFile::exists(u':' + root + file))
        return {};
    return QUrl(QStringLiteral("qrc:") + root + file);
}

void ChatDrawerState::showHistory()
{
    if (m_session)
        m_session->sheets()->setShowHistory(true);
}

void ChatDrawerState::newConversation()
{
    if (auto *actions = m_session ? m_session->controller<ChatActions>() : nullptr)
        actions->newConversation();
}

void ChatDrawerState::close()
{
    if (auto *actions = m_session ? m_session->controller<DrawerActions>() : nullptr)
        actions->closeChat();
}

void ChatDrawerState::cancelFollow()
{
    if (m_session)
        m_session->chat()->setFollowID(std::nullopt);
}

// Compiled here, where the types its properties name are complete.
#include "moc_ChatDrawerState.cpp"
