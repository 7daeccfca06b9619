#pragma once
#include "Support/FakePhone.h"
#include "Support/FakeUsbmuxd.h"
#include "Transport/USBMux.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSize>

#include <memory>

// A phone on the cable, for the desk's own USB client: a fake usbmuxd with one plugged device
// whose video and control ports are a fake phone's, and the phone answers a still request with
// the photographed page given (its size as the phone reports it). Header only: the client is
// the desk's, which the shared kit does not link.
struct CablePhone {
    CablePhone(const QByteArray &pageJpeg, QSize pageSize)
    {
        const QJsonObject still{{QStringLiteral("op"), QStringLiteral("still")},
                                {QStringLiteral("jpeg"), QString::fromLatin1(pageJpeg.toBase64())},
                                {QStringLiteral("width"), pageSize.width()},
                                {QStringLiteral("height"), pageSize.height()},
                                {QStringLiteral("fallback"), false}};
        phone.channels().setAnswer(QStringLiteral("still"), QJsonDocument(still).toJson(QJsonDocument::Compact));
        daemon.plug({7, QStringLiteral("A"), QStringLiteral("USB"),
                     {{USBMux::videoPort, phone.channels().videoPort()},
                      {USBMux::controlPort, phone.channels().controlPort()}}});
        USBMux::Config u;
        u.socketPath = daemon.socketPath();
        u.handshakeTimeoutMs = 2000;
        u.pollWaitMs = 20;
        usb = std::make_unique<USBMux>(u);
    }

    FakeUsbmuxd daemon;
    FakePhone phone;
    std::unique_ptr<USBMux> usb; // goes first, while the daemon still answers
};
