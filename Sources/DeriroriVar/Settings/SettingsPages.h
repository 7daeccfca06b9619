#pragma once
#include "Session/SessionController.h"
#include "Transport/AndroidAdb.h"

#include <QString>
#include <QUrl>

#include <functional>

class PhonePickCard;

// What the settings window's keyboard and phone pages ask of the session: assigning a
// shortcut, the online help, the phone chooser and the two link flags the phone page shows.
// Main thread.
class SettingsPages : public SessionController {
    Q_OBJECT
public:
    using OpenURL = std::function<void(const QUrl &url)>;
    struct LinkUp {
        bool control = false; // the network control line, else the USB control socket
        bool video = false;   // the USB video socket
        bool operator==(const LinkUp &) const = default;
    };

    explicit SettingsPages(SessionStore &store);

    // Binds a captured key to an action. A refusal (a key another action holds, an empty or
    // "RightAlt" token) only sets shortcutNote; an accepted key clears the note, saves the
    // settings and goes into a held edit snapshot, so a cancelled settings edit keeps it.
    void assignShortcut(const QString &action, const QString &token);

    // Opens the online help page of a topic ("" for the help centre) through the help window,
    // with the session's environment and the URL opener below.
    void openHelp(const QString &topic);
    void setOpenURL(OpenURL openURL) { m_openURL = std::move(openURL); }

    // A fresh phone chooser over the desk's pick: the iPhones usbmuxd sees through a client
    // of its own, and the phones adb lists.
    [[nodiscard]] PhonePickCard *makePhonePickCard(QObject *parent);
    // The adb the chooser runs; by default the system's while the desk forwards adb phones,
    // else none.
    void setPickAdb(AndroidAdb adb) { m_pickAdb = std::move(adb); }

    // Read under the transport's own locks.
    [[nodiscard]] LinkUp linkUp() const;

private:
    OpenURL m_openURL;
    AndroidAdb m_pickAdb;
};
