#pragma once
#include "Engine/StudyProcessEngine.h"
#include "Server/StudyProcessServer.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Where the study record lives and how it meets the network; tests keep it on loopback.
struct StudyProcessServiceConfig {
    QString root; // empty: "companion" in the desk's data root
    QString host = QStringLiteral("0.0.0.0");
    int firstPort = StudyProcessServer::firstPort;
    int endPort = StudyProcessServer::endPort;
    std::optional<QString> publicBase; // none: the product's public base
    // Empty: this machine's address on the network.
    std::function<QString()> lanAddress;
    StudyProcessEngineOptions engine;
    bool asynchronousUploads = true;
    int tickMs = 500; // 0: no timer, the owner calls tick()
    // Opens the study page in the browser; empty: the desktop's default browser.
    std::function<void(const QUrl &)> openUrl;
};
