#pragma once
#include "Checkup/CheckupEngine.h"
#include "Session/SessionController.h"
#include "Upkeep/CheckupProbes.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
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
        // Reads a short test on the computer: empty when it went out to the speaker, else why
        // not in the pupil's words ("扬声器静音了"); unset: the desk's own voice.
        std::function<QCoro::Task<QString>()> hearing;
    };
    // What the hear test reads, and how long it may take to be heard: long enough that a tool
    // that ends at once ends far sooner than any voice reads it; it stops once it is heard.
    inline static const QString hearText =
        QStringLiteral("这是电脑朗读的检测：一二三四五六七八九十，十九八七六五四三二一，听到这句话就说明朗读正常。");
    static constexpr std::chrono::milliseconds hearLimit{15000};

    explicit CheckupRun(SessionStore &store);

    void setProbes(Probes probes) { m_probes = std::move(probes); }
    // The model client the follow-up probes; the desk's own unless a test gives another.
    void setModels(const ModelClient *models) { m_models = models; }

    // Starts a run: rows "检测中", busy, a new generation.
    Q_INVOKABLE void runCheckup();

private:
    // Keys came: a keyboard row that found none finds the one they came from.
    void keysCame();
    QCoro::Task<> performCheckup(QUuid token);
    QCoro::Task<> followUp(CheckupEngine::Input input, bool soundOutputOK, QString unheard, QString base, QString key,
                           QString model, QUuid token);
    QCoro::Task<CheckupProbes::MicFact> micFact();
    QCoro::Task<QString> hearOnComputer();
    QCoro::Task<bool> hasKey();
    [[nodiscard]] bool current(const QUuid &token) const { return token == m_token; }

    Probes m_probes;
    const ModelClient *m_models = nullptr;
    QUuid m_token = QUuid::createUuid();
};
