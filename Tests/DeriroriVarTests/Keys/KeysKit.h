#pragma once
#include "../Session/PhoneKit.h"
#include "Board/KeyboardShortcuts.h"
#include "Capture/MouseBoxEdit.h"
#include "Phone/GestureClips.h"
#include "Platform/DeskAuthProbe.h"
#include "Speech/PermissionControl.h"
#include "Support/SessionKit.h"

#include <QList>

#include <functional>
#include <memory>

// Permission states a test sets; prompts are answered when the test says so, from a thread
// of their own.
class FakeAuthProbe final : public DeskAuthProbe {
public:
    DeskAuth mic = DeskAuth::Authorized;
    DeskAuth speechState = DeskAuth::Authorized;
    DeskAuth cam = DeskAuth::NotDetermined;
    QList<bool> micOpens; // tryOpen of every microphone read
    QList<std::function<void()>> micPrompts;
    QList<std::function<void()>> speechPrompts;

    DeskAuth microphone(bool tryOpen) override
    {
        micOpens.append(tryOpen);
        return mic;
    }
    DeskAuth speech() override { return speechState; }
    DeskAuth camera(const QString &source) override
    {
        return source.startsWith(QStringLiteral("cam:")) ? cam : DeskAuth::NotDetermined;
    }
    void requestMicrophone(std::function<void()> answered) override { micPrompts.append(std::move(answered)); }
    void requestSpeech(std::function<void()> answered) override { speechPrompts.append(std::move(answered)); }
};

// A session on a throwaway home with the key and permission features on a clock of the test's
// own; boot() installs the key monitor, so key events sent to any window reach the session.
struct KeyDesk {
    KeyDesk()
    {
        auto c = kit.config();
        c.clock = time.clock;
        store = kit.open(c);
        store->controller<GestureClips>()->setDelay(time.after);
        store->controller<PermissionControl>()->setProbe(auth);
        // Every desktop here has its settings panels, whatever this machine has installed.
        store->controller<PermissionControl>()->setPanelCheck([](const QString &) { return true; });
    }
    void boot() { store->boot(QStringLiteral("launch")); }

    [[nodiscard]] KeyboardShortcuts &keys() { return *store->controller<KeyboardShortcuts>(); }
    [[nodiscard]] GestureClips &clips() { return *store->controller<GestureClips>(); }
    [[nodiscard]] PermissionControl &permissions() { return *store->controller<PermissionControl>(); }

    SessionKit kit;
    Timeline time;
    std::shared_ptr<FakeAuthProbe> auth = std::make_shared<FakeAuthProbe>();
    std::unique_ptr<SessionStore> store;
};
