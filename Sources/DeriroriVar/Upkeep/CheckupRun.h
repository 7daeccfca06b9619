#pragma once
#include "Checkup/CheckupEngine.h"
#include "Session/SessionController.h"
#include "Upkeep/CheckupProbes.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>

#include <qcoro/qcorotask.h>

class ModelClient;

// The one-press checkup of the desk: gathers the facts of this computer, the network, the
// model key, speech and the phone link, and publishes the fourteen rows of the checkup rules
// in the records state — once after the probes, again after the model's answer. A second
// start makes the first run's results stale; it never publishes again. Main thread; the
// microphone is opened on a worker.
class CheckupRun : public SessionController {
    Q_OBJECT
public:
    // What the run asks of this computer; tests put their own in.
    struct Probes {
        CheckupProbes::NetworkLimits network;
        std::function<QStringList()> hosts;
        std::function<CheckupProbes::MicFact()> openMic;
        std::function<QString()> micName;
        std::function<int()> keyboardCount;
        std::function<QString()> chineseVoice; // the Chinese voice's name, "" for none; unset: the system's
        std::function<bool()> soundOutput;     // a sound output takes the computer's voice; unset: the system's
    };

    explicit CheckupRun(SessionStore &store);

    void setProbes(Probes probes) { m_probes = std::move(probes); }
    // The model client the follow-up probes; the desk's own unless a test gives another.
    void setModels(const ModelClient *models) { m_models = models; }

    // Starts a run: rows "检测中", busy, a new generation.
    Q_INVOKABLE void runCheckup();

private:
    QCoro::Task<> performCheckup(QUuid token);
    QCoro::Task<> followUp(CheckupEngine::Input input, bool soundOutputOK, QString base, QString key, QString model,
                           QUuid token);
    QCoro::Task<CheckupProbes::MicFact> micFact();
    QCoro::Task<bool> hasKey();
    [[nodiscard]] bool current(const QUuid &token) const { return token == m_token; }

    Probes m_probes;
    const ModelClient *m_models = nullptr;
    QUuid m_token = QUuid::createUuid();
};
