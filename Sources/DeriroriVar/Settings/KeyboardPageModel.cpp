/*
 * Supplies the keyboard settings page with its shortcut rows, keyboard status and pairing texts,
 * and passes caught keys on to the session. It keeps copies of the shortcuts, the desk's means and
 * the keyboard names, and signals only when a fresh reading differs from the copy or the session
 * is replaced. A two-second timer refreshes the names and the means, while the shortcuts follow
 * the session's settings signal. The static methods build texts from their arguments alone.
 */
#include "KeyboardPageModel.h"

#include "Dialog/ShortcutBook.h"
#include "Dialog/ShortcutMap.h"
#include "Guides/HelpWiki.h"
#include "Platform/KeyboardList.h"
#include "Session/SessionStore.h"
#include "Settings/SettingsPages.h"
#include "Speech/DeskMeansReading.h"

#include <QHash>
#include <QTimer>
#include <QVariantMap>

namespace {

// The actions are ids used as keys into the shortcut map, not texts to show.
struct Group {
    QString title;
    QStringList actions;
};

// List order is the order on the page. An action missing here gets no row, even if the shortcut
// map has a key for it.
const QList<Group> &pageGroups()
{
    static const QList<Group> groups{
        {QStringLiteral("解答和问答"), {QStringLiteral("solve"), QStringLiteral("chat")}},
        {QStringLiteral("语音与静音"), {QStringLiteral("voice"), QStringLiteral("mute")}},
        {QStringLiteral("指南与控制中心"),
         {QStringLiteral("guide"), QStringLiteral("control"), QStringLiteral("keyboardGuide")}},
        {QStringLiteral("取消和全屏"), {QStringLiteral("cancel"), QStringLiteral("fullscreen")}},
        {QStringLiteral("导学阶（按键已收起，不再切换）"),
         {QStringLiteral("level1"), QStringLiteral("level2"), QStringLiteral("level3")}},
    };
    return groups;
}

// Without a microphone there is no talk key, nothing said to send and no recording to close;
// without hands seen the cheat sheet is of keys and the mouse.
QString detailFor(const QString &action, const DialogSkills::DeskMeans &desk)
{
    // The phrases cut or swapped below must match ShortcutBook's wording character for character;
    // if that wording changes, the replacement quietly does nothing.
    QString detail = ShortcutBook::detail(action);
    if (!desk.microphone) {
        detail.replace(QStringLiteral("；正在说话时则发送"), QString());
        detail.replace(QStringLiteral("、录音"), QString());
    }
    if (!desk.hands())
        detail.replace(QStringLiteral("快捷键与空间手势"), QStringLiteral("快捷键与鼠标"));
    return detail;
}

} // namespace

// The names are read once up front, so the first timer tick compares against a real list and
// signals only a change.
KeyboardPageModel::KeyboardPageModel(QObject *parent) : QObject(parent), m_keyboards(KeyboardList::read())
{
    auto *poll = new QTimer(this);
    poll->setInterval(2000);
    connect(poll, &QTimer::timeout, this, [this] {
        const QStringList now = KeyboardList::read();
        if (now == m_keyboards)
            return;
        m_keyboards = now;
        Q_EMIT keyboardsChanged();
    });
    // A microphone plugged in or a phone's picture come while the page is open.
    connect(poll, &QTimer::timeout, this, &KeyboardPageModel::readDesk);
    poll->start();
}

// Comparing first keeps the timer from rebuilding the rows every two seconds. Without a session
// the default means apply.
void KeyboardPageModel::readDesk()
{
    const DialogSkills::DeskMeans desk = m_session ? DeskMeansReading::read(*m_session) : DialogSkills::DeskMeans{};
    if (desk == m_desk)
        return;
    m_desk = desk;
    Q_EMIT groupsChanged();
}

void KeyboardPageModel::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    // The old session's signals are cut before the pointer moves; otherwise its changes would
    // still run the handlers below, which read whatever session is current.
    if (m_session) {
        disconnect(m_session->records(), nullptr, this, nullptr);
        disconnect(m_session->sheets(), nullptr, this, nullptr);
    }
    // The copies are taken before the signals go out, because groups() builds its rows from them.
    // A null session leaves an empty map and default means.
    m_session = session;
    m_shortcuts = m_session ? m_session->records()->settings().shortcuts : ShortcutMap::Map();
    m_desk = m_session ? DeskMeansReading::read(*m_session) : DialogSkills::DeskMeans{};
    if (m_session)
        connect(m_session->sheets(), &SheetsState::sawKeyboardChanged, this, &KeyboardPageModel::keyboardsChanged);
    // Other settings move often (the picture's sliders); the rows follow the shortcuts only.
    if (m_session)
        connect(m_session->records(), &RecordsState::settingsChanged, this, [this] {
            // Read through m_session when the signal arrives, so the comparison uses the settings
            // as they are then.
            const ShortcutMap::Map &now = m_session->records()->settings().shortcuts;
            if (now == m_shortcuts)
                return;
            m_shortcuts = now;
            Q_EMIT groupsChanged();
        });
    Q_EMIT sessionChanged();
    Q_EMIT groupsChanged();
    Q_EMIT keyboardsChanged();
}

QVariantList KeyboardPageModel::groups() const
{
    return groups(m_shortcuts, m_desk);
}

QVariantList KeyboardPageModel::groups(const ShortcutMap::Map &map, const DialogSkills::DeskMeans &desk)
{
    QVariantList groups;
    for (const Group &group : pageGroups()) {
        QVariantList rows;
        for (const QString &action : group.actions) {
            // Without a microphone the talk row is left out, but its group stays because "mute" is
            // still in it.
            if (action == u"voice" && !desk.microphone)
                continue;
            // An action with no key assigned gives an empty token and keeps its row, with an empty
            // key text.
            const QString token = map.value(action);
            rows.append(QVariantMap{{QStringLiteral("action"), action},
                                    {QStringLiteral("title"), titleOf(action)},
                                    {QStringLiteral("key"), token.isEmpty() ? QString() : ShortcutBook::display(token)},
                                    {QStringLiteral("detail"), detailFor(action, desk)}});
        }
        // Turns "语音与静音" into "静音" when the talk row is gone; no other title contains the removed
        // part. The copy is needed because remove() changes the string it is called on.
        const QString title = desk.microphone ? group.title : QString(group.title).remove(QStringLiteral("语音与"));
        groups.append(QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("rows"), rows}});
    }
    return groups;
}

QString KeyboardPageModel::caption(const DialogSkills::DeskMeans &desk)
{
    return desk.hands() ? QStringLiteral("支持蓝牙、USB 键盘，以及 21 点手势。") : QStringLiteral("支持蓝牙、USB 键盘。");
}

// Listed names win over keysCame, which matters only when the system lists none. Two keyboards A
// and B read "已连接键盘：A、B".
QString KeyboardPageModel::keyboardLine(const QStringList &keyboards, bool keysCame)
{
    if (keyboards.isEmpty() && keysCame)
        return QStringLiteral("键盘已连上。系统没有列出它的名字。");
    if (keyboards.isEmpty())
        return QStringLiteral("没有找到键盘。插上 USB 键盘或配对蓝牙键盘后，这里会写出它的名字。");
    return QStringLiteral("已连接键盘：") + keyboards.join(QStringLiteral("、"));
}

QString KeyboardPageModel::titleOf(const QString &action)
{
    // The retired level actions have no title of their own: the stages they switched stand in,
    // never the action's name.
    static const QHash<QString, QString> retired{
        {QStringLiteral("level1"), QStringLiteral("第一阶 · 审题破局")},
        {QStringLiteral("level2"), QStringLiteral("第二阶 · 核心支架")},
        {QStringLiteral("level3"), QStringLiteral("第三阶 · 全程复盘")},
    };
    // Looked up in the book's titles first, then among the retired ones, and an unknown action
    // falls back to its own id.
    return ShortcutMap::titles().value(action, retired.value(action, action));
}

QString KeyboardPageModel::helpTitle(const DialogSkills::DeskMeans &desk)
{
    if (desk.hands())
        return HelpWiki::keyboardGuideTitle;
    return QString(HelpWiki::keyboardGuideTitle).replace(QStringLiteral("快捷键与空间手势"), QStringLiteral("快捷键"));
}

// Uses the same three cases as keyboardLine(), so the two texts agree about whether a keyboard is
// there.
QString KeyboardPageModel::pairingStatus(const QStringList &keyboards, bool keysCame)
{
    if (!keyboards.isEmpty())
        return QStringLiteral("当前驱动状态：已就绪（") + keyboards.join(QStringLiteral("、")) + QStringLiteral("）");
    if (keysCame)
        return QStringLiteral("当前驱动状态：已就绪（系统没有列出键盘的名字）");
    return QStringLiteral("当前驱动状态：没有找到键盘");
}

QStringList KeyboardPageModel::pairingSteps(const DialogSkills::DeskMeans &desk)
{
    QString keys = QStringLiteral("4. 连接后快捷键即刻生效：空格解答、回车问答、左 Super/左 Alt 说话、F8 静音、F1 提示表、F2 控制中心、F3 本向导。");
    // The removed text takes its trailing "、" along, so the list runs straight from "回车问答、" to "F8
    // 静音". It must stay identical to the wording in the line above.
    if (!desk.microphone)
        keys.remove(QStringLiteral("左 Super/左 Alt 说话、"));
    return {
        QStringLiteral("1. 打开电脑的「设置」→「蓝牙」，确认蓝牙已开启。"),
        QStringLiteral("2. 将外接蓝牙键盘推入配对状态（通常长按 Fn + 蓝牙配对键至指示灯快闪）。"),
        QStringLiteral("3. 在设备列表中点击连接键盘，按提示完成配对。"),
        keys,
    };
}

QString KeyboardPageModel::capturePrompt(const QString &capturing) const
{
    if (capturing.isEmpty())
        return {};
    return QStringLiteral("现在按下「") + titleOf(capturing) + QStringLiteral("」的新按键");
}

// Returns the action still waiting for a key: the same id keeps the capture going, an empty string
// ends it.
QString KeyboardPageModel::keyCaught(const QString &capturing, const QString &token)
{
    if (capturing.isEmpty() || !m_session)
        return capturing;
    auto *pages = m_session->controller<SettingsPages>();
    if (!pages)
        return capturing;
    // Assigned before the note is read, since the note tells the outcome: an empty one ends the
    // capture, while any text keeps the action waiting for another key.
    pages->assignShortcut(capturing, token);
    return m_session->sheets()->shortcutNote().isEmpty() ? QString() : capturing;
}

void KeyboardPageModel::openPairingGuide()
{
    if (m_session)
        m_session->sheets()->setShowKeyboardGuide(true);
}

// Does nothing without a session or its SettingsPages controller.
void KeyboardPageModel::openHelp()
{
    if (m_session)
        if (auto *pages = m_session->controller<SettingsPages>())
            pages->openHelp(HelpWiki::keyboardGuideTopic);
}
