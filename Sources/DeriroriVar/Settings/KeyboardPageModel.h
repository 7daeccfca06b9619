#pragma once
#include "Dialog/DialogSkills.h"
#include "Dialog/ShortcutMap.h"
#include "Session/SessionStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What the settings window's keyboard page shows and does: the shortcut groups with each
// action's title, key and explanation, the capture prompt, and the page's buttons. The talk key
// is offered only where the computer lists a microphone and hand gestures only where hands can
// be seen, as the cheat sheet does.
class KeyboardPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    // [{title, rows: [{action, title, key, detail}]}], following settings.shortcuts.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
    // The keyboards this computer sees, looked at again every 2 s while the page is open, and
    // the keys that reached the desk (as the top bar's chip counts them).
    Q_PROPERTY(QString keyboardLine READ keyboardLine NOTIFY keyboardsChanged)
    Q_PROPERTY(bool hasKeyboard READ hasKeyboard NOTIFY keyboardsChanged)
    // The help link, naming the hand gestures only where hands can be seen.
    Q_PROPERTY(QString helpTitle READ helpTitle NOTIFY groupsChanged)
    // The pairing guide's (F3) state line and steps, as the page's card judges the keyboard and as
    // this desk takes the keys.
    Q_PROPERTY(QString pairingStatus READ pairingStatus NOTIFY keyboardsChanged)
    Q_PROPERTY(QStringList pairingSteps READ pairingSteps NOTIFY groupsChanged)
    // "支持蓝牙、USB 键盘，以及 21 点手势。", without the gestures where hands cannot be seen.
    Q_PROPERTY(QString caption READ caption NOTIFY groupsChanged)
public:
    explicit KeyboardPageModel(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] QVariantList groups() const;
    // The groups and their rows as this desk takes them.
    [[nodiscard]] static QVariantList groups(const ShortcutMap::Map &map, const DialogSkills::DeskMeans &desk);
    [[nodiscard]] QString caption() const { return caption(m_desk); }
    [[nodiscard]] static QString caption(const DialogSkills::DeskMeans &desk);
    // "已连接键盘：A、B" for the keyboards listed; with none listed but keys typed, a keyboard
    // the listing does not name; else the line that says there is none.
    [[nodiscard]] static QString keyboardLine(const QStringList &keyboards, bool keysCame = false);
    [[nodiscard]] QString keyboardLine() const { return keyboardLine(m_keyboards, keysCame()); }
    [[nodiscard]] bool hasKeyboard() const { return !m_keyboards.isEmpty() || keysCame(); }
    [[nodiscard]] QString helpTitle() const { return helpTitle(m_desk); }
    [[nodiscard]] static QString helpTitle(const DialogSkills::DeskMeans &desk);
    // "当前驱动状态：已就绪（A、B）" for the keyboards listed; with none listed but keys typed, ready
    // with the name untold; else that no keyboard was found.
    [[nodiscard]] static QString pairingStatus(const QStringList &keyboards, bool keysCame);
    [[nodiscard]] QString pairingStatus() const { return pairingStatus(m_keyboards, keysCame()); }
    // The talk key is among the keys named only where the computer lists a microphone.
    [[nodiscard]] static QStringList pairingSteps(const DialogSkills::DeskMeans &desk);
    [[nodiscard]] QStringList pairingSteps() const { return pairingSteps(m_desk); }
    // A retired action's title: "level1" -> "第一阶 · 审题破局".
    [[nodiscard]] static QString titleOf(const QString &action);

    // "现在按下「全局静音」的新按键" while capturing an action, else "".
    Q_INVOKABLE QString capturePrompt(const QString &capturing) const;
    // A caught key for the action being captured: assigns it and returns what to capture now,
    // "" once the key was taken, the same action after a refusal.
    Q_INVOKABLE QString keyCaught(const QString &capturing, const QString &token);
    Q_INVOKABLE void openPairingGuide();
    Q_INVOKABLE void openHelp();

Q_SIGNALS:
    void sessionChanged();
    void groupsChanged();
    void keyboardsChanged();

private:
    [[nodiscard]] bool keysCame() const { return m_session && m_session->sheets()->sawKeyboard(); }
    void readDesk();

    QPointer<SessionStore> m_session;
    ShortcutMap::Map m_shortcuts;
    DialogSkills::DeskMeans m_desk;
    QStringList m_keyboards;
};
