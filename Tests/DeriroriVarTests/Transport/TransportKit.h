#pragma once
#include "Support/FakeUsbmuxd.h"
#include "Transport/USBMux.h"

#include <QQuickItem>

#include <memory>

// How long the desk waits for a fake daemon or phone that answers: all the time a busy machine
// needs, since a passing test never waits it out. Tests of a peer that never answers set their own.
constexpr int answerPatienceMs = 30000;
constexpr double answerPatienceSeconds = answerPatienceMs / 1000.0;

// The desk's usbmuxd client pointed at the fake daemon.
inline std::unique_ptr<USBMux> usbFor(const FakeUsbmuxd &daemon)
{
    USBMux::Config u;
    u.socketPath = daemon.socketPath();
    u.handshakeTimeoutMs = answerPatienceMs;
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
