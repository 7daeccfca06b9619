#pragma once
#include "DeriroriVarTests/VoiceRoad/VoiceDesk.h"
#include "Platform/DeskAuthProbe.h"
#include "Speech/PermissionControl.h"
#include "Speech/VoiceRoute.h"
#include "Support/LoopbackPeer.h"
#include "Support/RunTask.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include <gtest/gtest.h>

// Permission states the test sets; nothing is ever prompted for.
class SetAuthProbe final : public DeskAuthProbe {
public:
    DeskAuth mic = DeskAuth::Authorized;
    DeskAuth speechState = DeskAuth::Authorized;
    DeskAuth microphone(bool) override { return mic; }
    DeskAuth speech() override { return speechState; }
    DeskAuth camera(const QString &) override { return DeskAuth::NotDetermined; }
    void requestMicrophone(std::function<void()> answered) override { answered(); }
    void requestSpeech(std::function<void()> answered) override { answered(); }
};

// The voice desk with the route's view of this computer in the test's hands: the microphones
// listed, the recogniser's availability and the permission states. A linked desk boots and
// has a phone on its control port (loopback, from the Wi-Fi side).
class RouteDesk : public VoiceDesk {
public:
    explicit RouteDesk(bool linked = false) : VoiceDesk(linked)
    {
        route = session->controller<VoiceRoute>();
        route->setParts({[this] { return inputs; }, [] { return QStringLiteral("电脑系统朗读（普通话）"); }});
        route->setRecognizerAvailable([this] { return recognizer; });
        session->controller<PermissionControl>()->setProbe(auth);
        allow(DeskAuth::Authorized, DeskAuth::Authorized);
        if (!linked)
            return;
        EXPECT_TRUE(runUntil([&] { return session->stream().boundControlPort() != 0; }));
        phoneEnd = std::make_unique<LoopbackPeer>(session->stream().boundControlPort(), "127.0.0.2");
        EXPECT_TRUE(runUntil([&] { return session->stream().networkControlUp(); }));
    }

    // The session reads the states as it does after a settings save.
    void allow(DeskAuth mic, DeskAuth speech)
    {
        auth->mic = mic;
        auth->speechState = speech;
        session->controller<PermissionControl>()->refreshPermissions();
    }
    [[nodiscard]] const DeskSettings &now() const { return session->records()->settings(); }
    // "settings.json" once it holds what done() looks for.
    [[nodiscard]] QJsonObject savedWhen(const std::function<bool(const QJsonObject &)> &done) const
    {
        QJsonObject saved;
        runUntil([&] {
            QFile file(kit.root() + QStringLiteral("/settings.json"));
            saved = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
            return done(saved);
        });
        return saved;
    }

    VoiceRoute *route = nullptr;
    std::shared_ptr<SetAuthProbe> auth = std::make_shared<SetAuthProbe>();
    QStringList inputs{QStringLiteral("Built-in Microphone")};
    bool recognizer = true;
    std::unique_ptr<LoopbackPeer> phoneEnd;
};
