#pragma once
#include <QObject>
#include <QString>

#include <memory>

class LauncherAgent;
class QAction;
class QMenu;
class QPixmap;
class QSystemTrayIcon;

// The launcher's tray item: "zu", the tool tip "voze 开机助手", and a menu with the agent's
// status line, "打开voze", the auto-open toggle and "退出开机助手". Main thread only.
class StatusItemController : public QObject
{
    Q_OBJECT
public:
    explicit StatusItemController(LauncherAgent &agent, QObject *parent = nullptr);
    ~StatusItemController() override;

    // Builds the item and menu, hooks the agent's status and writes the login start when the
    // launcher stands on its own. programPath: the launcher's own program.
    void install(const QString &programPath);

    // The tray item's picture, side by side pixels.
    [[nodiscard]] static QPixmap trayPicture(int side);

    [[nodiscard]] QMenu *menu() const { return m_menu.get(); }
    [[nodiscard]] QAction *statusMenuItem() const { return m_statusMenuItem; }
    [[nodiscard]] QAction *autoMenuItem() const { return m_autoMenuItem; }

public Q_SLOTS:
    void openDesk();
    void toggleAuto();
    void quit();

private:
    void registerLoginItemIfStandalone(const QString &programPath);

    LauncherAgent &m_agent;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    QAction *m_statusMenuItem = nullptr;
    QAction *m_autoMenuItem = nullptr;
};
