#pragma once
#include "Session/SessionStore.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Upkeep/CheckupRun.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

// A session whose checkup asks a loopback service for its health and a loopback provider for
// the model, on a computer with one local address, one keyboard, a speaker and a microphone
// that opens.
struct CheckupRig {
    explicit CheckupRig(const std::function<void(SessionStore::Config &)> &adjust = {})
    {
        service.route("GET", "/v1/health", HttpResponse::json(200, "{}"));
        kit.env.set("RODAZA_PUBLIC_URL", service.baseUrl());
        kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
        SessionStore::Config config = kit.config();
        if (adjust)
            adjust(config);
        store = kit.open(std::move(config));
        run = store->controller<CheckupRun>();

        probes.network.path = std::chrono::milliseconds(50);
        probes.hosts = [] { return QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("192.168.1.20")}; };
        probes.openMic = [opens = micOpens] {
            ++*opens;
            return CheckupProbes::MicFact{QStringLiteral("authorized"), true, QStringLiteral("Desk Mic")};
        };
        probes.micName = [] { return QStringLiteral("Desk Mic"); };
        probes.keyboardCount = [] { return 1; };
        probes.soundOutput = [] { return true; };
        probes.hearing = []() -> QCoro::Task<QString> { co_return QString(); };
        run->setProbes(probes);

        store->records()->editSettings([this](DeskSettings &s) {
            s.modelPreset = QStringLiteral("custom");
            s.modelBase = QStringLiteral("http://localhost:%1/v1").arg(provider.port());
            s.modelName = QStringLiteral("own-model");
        });
        store->start().apiKey = QStringLiteral("sk-own");
        store->start().keyLoadStarted = true;
        store->records()->setKeyReady(true);
        QObject::connect(store->records(), &RecordsState::checkupChanged,
                         [this] { published.append(store->records()->checkup()); });
    }

    // Starts a run and waits until it is no longer busy.
    bool runToEnd()
    {
        run->runCheckup();
        return runUntil([this] { return !store->records()->checkupBusy(); }, 15000);
    }

    [[nodiscard]] CheckRow row(const QString &id) const
    {
        for (const CheckRow &r : store->records()->checkup())
            if (r.id == id)
                return r;
        return {};
    }

    SessionKit kit;
    // What the run finds on this computer; a test changes them and hands them over again.
    CheckupRun::Probes probes;
    LoopbackHttpServer service;
    LoopbackHttpServer provider;
    std::unique_ptr<SessionStore> store;
    CheckupRun *run = nullptr;
    std::shared_ptr<std::atomic<int>> micOpens = std::make_shared<std::atomic<int>>(0);
    QList<QList<CheckRow>> published;
};
