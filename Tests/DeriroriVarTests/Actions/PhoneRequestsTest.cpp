#include "ActionsRig.h"

#include "Support/LoopbackPeer.h"
#include "Support/Printers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The phone's end of the control channel, by the cable, with the ops it read.
struct PhoneEnd : LoopbackPeer {
    explicit PhoneEnd(quint16 port) : LoopbackPeer(port, "127.0.0.1") {}
    QStringList ops()
    {
        QStringList out;
        for (const QByteArray &line : lines())
            out << QJsonDocument::fromJson(line).object().value(QStringLiteral("op")).toString();
        return out;
    }
};

// The rig's session booted on loopback listeners, a phone on its control channel.
struct LinkedRig : ActionsRig {
    LinkedRig()
    {
        store->boot(QStringLiteral("launch"));
        runUntil([this] { return store->stream().boundControlPort() != 0; });
    }
};
}

TEST(PhoneRequests, FocusAndSavedSettingsReachThePhone)
{
    LinkedRig rig;
    ASSERT_NE(rig.store->stream().boundControlPort(), 0);
    PhoneEnd phone(rig.store->stream().boundControlPort());
    // A new connection reads the camera configuration first.
    ASSERT_TRUE(runUntil([&] { return phone.ops().contains(QStringLiteral("config")); }));

    rig.store->link()->setUsingSample(false);
    rig.drawer.focus();
    ASSERT_TRUE(runUntil([&] { return phone.ops().contains(QStringLiteral("focus")); }));

    // Saving re-sends the configuration, also when only a voice setting changed.
    rig.store->records()->editSettings([](DeskSettings &s) { s.muted = !s.muted; });
    rig.drawer.saveSettings();
    ASSERT_TRUE(runUntil([&] { return phone.ops().count(QStringLiteral("config")) == 2; }));
}
