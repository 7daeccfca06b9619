#pragma once
#include "Capture/PaperQuad.h"
#include "Records/ChatMessage.h"
#include "Cloud/StudyCloudSync.h"
#include "Engine/StudyProcessEngine.h"
#include "Server/StudyProcessServer.h"
#include "Session/SessionController.h"
#include "Session/StateProperty.h"
#include "Session/StudyProcessServiceConfig.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QTimer;
class SessionStore;


// One reading of the desk for a study tick.
struct StudyDeskSnapshot {
    bool solving = false;
    bool listening = false;
    bool speaking = false;
    bool recentStreaming = false; // one of the last six messages still streams
    bool phoneMaster = false;     // the phone's own board is showing
    int handCount = 0;
    QList<bool> pointing; // per tracked hand, in order
    std::optional<QImage> frame;
    QList<StudyTalkTurn> turns;
};

namespace StudyProcessPaper {
// The upright box around the sheet on the picture (at least 2 % of each side); nothing when no
// sheet is found.
[[nodiscard]] std::optional<QImage> crop(const QImage &image);
[[nodiscard]] std::optional<QImage> cropTo(const QImage &image, const PaperQuad &quad);
}

// The desk's host of the study record: the engine over the study folder, the page server for
// parents on the network and the cloud sync. Twice a second it reads the session into one
// engine tick and republishes what the companion strip shows; it lends the engine the page
// crop, the page reader (Tesseract) and one-line model requests. Main thread; the functions
// handed to the server and the sync hold the engine and the sync, never this object.
class StudyProcessService : public SessionController {
    Q_OBJECT
    STATE_PROPERTY(bool, pageReady, setPageReady)
    STATE_PROPERTY(QString, statusNote, setStatusNote)
    STATE_PROPERTY(bool, companionRecording, setCompanionRecording)
    STATE_PROPERTY(QString, companionLine, setCompanionLine)

public:
    using Config = StudyProcessServiceConfig;

    explicit StudyProcessService(SessionStore &store, Config config = {});
    ~StudyProcessService() override;

    void bootStep(BootStep step) override;

    // Brings the record up; again while the page server runs only confirms it.
    void start();
    Q_INVOKABLE void openPage();
    // A new page token: the old address and its QR code stop working, the new ones are shown.
    Q_INVOKABLE void renewPageAddress();
    // One line of model text for the companion, or nothing.
    QCoro::Task<std::optional<QString>> coachLine(QString system, QString user);
    // The 0.5 s step.
    void tick();

    [[nodiscard]] StudyDeskSnapshot snapshot();
    // New turns a snapshot makes at once; more are made off the main thread.
    static constexpr qsizetype turnsAtOnce = 2000;
    [[nodiscard]] std::shared_ptr<StudyProcessEngine> engine() const { return m_engine; }
    [[nodiscard]] std::shared_ptr<StudyCloudSync> sync() const { return m_sync; }
    [[nodiscard]] StudyProcessServer *server() const { return m_server.get(); }

    // The photos an upload carries: newest first from the last 200 events, the first one at
    // most 1,000,000 bytes, then while the total stays within 350,000; oldest first.
    [[nodiscard]] static QList<StudyCloudPayload::File> uploadPhotos(const QList<QJsonObject> &events,
                                                                     const std::function<std::optional<QByteArray>(const QString &)> &jpeg);
    // The recognised lines of a page photo, one per line; "" when it does not decode.
    [[nodiscard]] static QString readPageText(const QByteArray &jpeg);

private:
    void record(const StudyDeskSnapshot &snapshot);
    // The conversation's turns, made again only for messages that changed since the last call.
    // Thousands of new ones are made off the main thread; until they are, the turns made last.
    [[nodiscard]] QList<StudyTalkTurn> turnsOf(const QList<ChatMessage> &messages);
    // The turns of messages: those of was for the head and tail kept, new ones between.
    [[nodiscard]] static QList<StudyTalkTurn> madeTurns(const QList<ChatMessage> &messages, const QList<StudyTalkTurn> &was,
                                                        qsizetype head, qsizetype tail);
    [[nodiscard]] double wallNow() const;

    Config m_config;
    QString m_root;
    std::shared_ptr<StudyProcessEngine> m_engine;
    std::shared_ptr<StudyCloudSync> m_sync;
    std::unique_ptr<StudyProcessServer> m_server;
    QTimer *m_timer = nullptr;
    QList<ChatMessage> m_turnsFrom;
    QList<StudyTalkTurn> m_turns;
    QList<ChatMessage> m_turnsMaking; // the messages whose turns are being made off the main thread
};
