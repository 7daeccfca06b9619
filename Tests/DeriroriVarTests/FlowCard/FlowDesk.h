#pragma once
#include "Records/DeskSettings.h"
#include "Services/AccountProvidersSync.h"
#include "Services/CapabilityHub.h"
#include "Services/MemorySecrets.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Settings/FlowStepChoices.h"
#include "Speech/VoiceRoute.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <functional>
#include <memory>

// A session on a throwaway home with the catalogue switched on or off, the computer's devices
// and user defaults of the test's own, and the flow card's rules on it. accountBase, when
// given, is where the account service answers (the provider pushes go there).
struct FlowDesk {
    explicit FlowDesk(bool hubOn = true, const QString &accountBase = {})
    {
        kit.env.set("RODAZA_CAP_HUB", hubOn ? QStringLiteral("1") : QStringLiteral("0"));
        if (!accountBase.isEmpty()) {
            // The services read the account's address when they are made.
            kit.env.set("RODAZA_PUBLIC_URL", accountBase);
            auto memory = std::make_unique<MemorySecrets>();
            kit.secrets = memory.get();
            kit.services = std::make_unique<DeskServices>(
                std::move(memory),
                std::make_unique<QSettings>(kit.env.root() + QStringLiteral("/services.ini"), QSettings::IniFormat));
        }
        store = kit.open();
        defaults = std::make_unique<QSettings>(kit.env.root() + QStringLiteral("/defaults.ini"), QSettings::IniFormat);
        choices = std::make_unique<FlowStepChoices>(*store);
        choices->setParts(parts());
        store->controller<VoiceRoute>()->setParts({[this] { return microphones; }, {}});
    }

    [[nodiscard]] FlowStepParts parts()
    {
        FlowStepParts p;
        p.inputDevices = [this] { return inputs; };
        p.outputDevices = [this] { return outputs; };
        p.useInput = [this](const QString &id) { usedInputs.append(id); };
        p.openPersonalModels = [this] { ++personalPagesOpened; };
        p.defaults = defaults.get();
        return p;
    }

    [[nodiscard]] const DeskSettings &settings() const { return store->records()->settings(); }
    void edit(const std::function<void(DeskSettings &)> &change) { store->records()->editSettings(change); }
    [[nodiscard]] CapabilityHub &hub() const { return kit.services->capabilityHub(); }
    [[nodiscard]] QString selected(CapabilityKind kind) const { return runTask(hub().store().getSelected(kind)); }
    // The pupil's own pick, as the catalogue keeps it.
    void pick(CapabilityKind kind, const QString &id) const
    {
        ASSERT_FALSE(runTask(hub().store().setSelected(kind, id)));
        ASSERT_FALSE(runTask(hub().store().setPicked(kind, true)));
    }
    void signIn(const QString &token = QStringLiteral("tok-flow"))
    {
        edit([&](DeskSettings &s) {
            s.signedIn = true;
            s.accountToken = token;
        });
    }
    // The account's providers file: records by instance id.
    void providers(const AccountProvidersSync::Records &records) const
    {
        ASSERT_TRUE(runTask(kit.services->providers().save(records)));
    }
    [[nodiscard]] AccountProvidersSync::Records providers() const { return runTask(kit.services->providers().load()); }
    // One language model of the account, as the account sync mirrors it.
    [[nodiscard]] static AccountProvidersSync::Record accountModel(const QString &accountId, const QString &label,
                                                                   const QString &base, const QString &model)
    {
        AccountProvidersSync::Record r;
        r.preset = AccountProvidersSync::instanceID(accountId);
        r.capability = QStringLiteral("llm");
        r.baseUrl = base;
        r.model = model;
        r.label = label;
        r.accountProviderId = accountId;
        r.source = QStringLiteral("account");
        return r;
    }
    [[nodiscard]] QStringList trace(const QString &part) const { return traceLines(kit.env).filter(part); }

    SessionKit kit;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<QSettings> defaults;
    QList<VoiceModelTab::Device> inputs;
    QList<VoiceModelTab::Device> outputs;
    QStringList microphones{QStringLiteral("USB Mic")}; // the names the computer lists
    QStringList usedInputs;
    int personalPagesOpened = 0;
    std::unique_ptr<FlowStepChoices> choices;
};
