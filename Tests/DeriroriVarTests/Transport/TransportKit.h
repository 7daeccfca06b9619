#pragma once
#include "Support/FakeUsbmuxd.h"
#include "Transport/USBMux.h"

#include <QQuickItem>

#include <memory>

// The desk's usbmuxd client pointed at the fake daemon.
inline std::unique_ptr<USBMux> usbFor(const FakeUsbmuxd &daemon)
{
    USBMux::Config u;
    u.socketPath = daemon.socketPath();
    u.handshakeTimeoutMs = 2000;
    return std::make_unique<USBMux>(u);
}

// The item called name at or below under (none below none); Repeater rows are items of the
// view, not QObject children of it.
inline QQuickItem *item(QQuickItem *under, const QString &name)
{
    if (!under || under->objectName() == name)
        return under;
    for (QQuickItem *child : under->childItems()) {
        if (QQuickItem *found = item(child, name))
            return found;
    }
    return nullptr;
}
