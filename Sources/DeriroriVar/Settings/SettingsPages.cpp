/*
 * Carries out settings page actions that need the desk: assigning a shortcut, opening help and
 * building the card that picks a phone. The constructor settles once how links open and whether
 * adb phones can be located, and openHelp() and makePhonePickCard() pass those choices on.
 */
#include "SettingsPages.h"

#include "Dialog/ShortcutBook.h"
#include "Platform/HelpWindow.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Transport/PhonePickCard.h"
#include "Transport/StreamDesk.h"
#include "Transport/USBMux.h"

#include <QDesktopServices>

#include <qcoro/qcorotask.h>

SettingsPages::SettingsPages(SessionStore &store)
    : SessionController(store)
    , m_openURL([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    // Without the desk's own adb forwarding there are no adb phones to offer.
    if (store.stream().android())
        m_pickAdb = AndroidAdb::system();
    else
        m_pickAdb.locate = [] { return std::optional<QString>(); };
}

void SettingsPages::assignShortcut(const QString &action, const QString &token)
{
    SessionStore &s = store();
    const ShortcutBook::Assigned assigned = ShortcutBook::assign(action, token, s.records()->settings().shortcuts);
    s.records()->editSettings([&](DeskSettings &d) { d.shortcuts = assigned.map; });
    s.sheets()->setShortcutNote(assigned.note);
    // With a note to show, the work ends here: nothing is saved, and a held snapshot keeps its
    // earlier shortcuts.
    if (!assigned.note.isEmpty())
        return;
    QCoro::connect(s.saveSettings(), this, [](bool) {});
    if (auto &snapshot = s.start().settingsSnapshot)
        snapshot->shortcuts = assigned.map;
}

void SettingsPages::openHelp(const QString &topic)
{
    HelpWindow::shared().open(topic, store().env(), m_openURL);
}

PhonePickCard *SettingsPages::makePhonePickCard(QObject *parent)
{
    std::function<QStringList()> serials = [] { return QStringList(); };
    if (const USBMux *usb = store().stream().usb()) {
        // A copy, so clearing a field leaves the desk's own configuration alone. The lister
        // captures this copy and builds a fresh USBMux on each call, so it does not depend on the
        // usb pointer later.
        USBMux::Config listing = usb->config();
        listing.adbDeviceUp = {}; // the desk's channel loop reads that one, not a lister
        serials = [listing] { return USBMux(listing).usbSerials(); };
    }
    return new PhonePickCard(store().services().phonePick(), std::move(serials), m_pickAdb, parent);
}

SettingsPages::LinkUp SettingsPages::linkUp() const
{
    const StreamDesk &stream = store().stream();
    return {stream.controlUp(), stream.usbPictureOpen()};
}
