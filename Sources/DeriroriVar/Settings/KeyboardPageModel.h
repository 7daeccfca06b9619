#pragma once
#include "Dialog/ShortcutMap.h"
#include "Session/SessionStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What the settings window's keyboard page shows and does: the shortcut groups with each
// action's title, key and explanation, the capture prompt, and the page's buttons.
class KeyboardPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    // [{title, rows: [{action, title, key, detail}]}], following settings.shortcuts.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(QString keyboardLine READ keyboardLine CONSTANT)
    Q_PROPERTY(QString helpTitle READ helpTitle CONSTANT)
public:
    explicit KeyboardPageModel(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] QVariantList groups() const;
    // The status card's fixed line: no keyboard is looked for.
    [[nodiscard]] static QString keyboardTitle() { return QStringLiteral("Generic Physical Keyboard"); }
    [[nodiscard]] static QString keyboardLine();
    [[nodiscard]] static QString helpTitle();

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

private:
    QPointer<SessionStore> m_session;
    ShortcutMap::Map m_shortcuts;
};
