#pragma once
#include "Records/QuestionBox.h"
#include "Session/SessionController.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

struct MultiShotStart;

// What the composer reaches in other features. Each is optional: left empty, that step is
// skipped. Set them at a boot step (every controller exists by then).
struct StagedShotHooks {
    // Dictation: the recogniser's draft of the current turn (empty when it belongs to an older
    // turn), the turn's loudest input level, and making the next attempt ready (microphone
    // torn down) for the generation given.
    std::function<QString()> voiceDraft;
    std::function<double()> voiceLevelPeak;
    std::function<void(qint64 generation)> nextVoiceAttempt;
    std::function<void(bool send)> finishVoice;
    std::function<void(bool proof)> cancelPendingVoice;
    std::function<void(const QString &text)> sendPreparedVoice;
    // Whether the sentence was taken as a command of a running multi-page capture, or as a
    // typed setting or skill.
    std::function<bool(const QString &text)> multiShotInput;
    std::function<bool(const QString &text)> interceptSkill;
    std::function<void(const MultiShotStart &start)> startMultiShot;
    // The notice for a crop without question text.
    std::function<void()> noQuestionTextSkip;
};

// The question picture staged in the composer and the composer's send: a committed box is
// cropped in the background and waits above the composer until the pupil sends it, with or
// without a sentence; typed and chip sentences go alone or with a fresh crop of the box. Every
// late crop is checked against the pending picture's generation. Also ends dictation. Main
// thread.
class StagedShot : public SessionController {
    Q_OBJECT
public:
    // The crop of a box, from the frozen picture when one is given.
    using Crop = std::function<QCoro::Task<std::optional<QByteArray>>(std::optional<QuestionBox> box,
                                                                      std::optional<QImage> frozen)>;

    explicit StagedShot(SessionStore &store);

    // A committed box when boxes are not sent at once: its crop is made and staged.
    Q_INVOKABLE void stageCommittedBox();
    // consumeShot: the drawer's own send (Return, the send button, a retry), which may take
    // the staged picture; false for chips, phone commands and spoken sentences.
    Q_INVOKABLE void sendComposer(bool consumeShot);
    // Ends dictation; proofChars is only reported (the composer's length when absent). With
    // send, the composer then goes as a chip send.
    QCoro::Task<> stopMic(bool send, std::optional<int> proofChars);
    // The staged picture's road: checked for question text, then asked with the typed text
    // (the solve prompt when nothing was typed).
    QCoro::Task<> askStaged(QByteArray jpeg, QString typed, QString user);

    [[nodiscard]] StagedShotHooks &hooks() { return m_hooks; }
    // Where crops come from; the question picture's still unless given.
    void setCrop(Crop crop) { m_crop = std::move(crop); }

private:
    QCoro::Task<> stage(qint64 generation, std::optional<QuestionBox> box, std::optional<QImage> frozen);
    QCoro::Task<> sendStaged(QByteArray jpeg, QString text, qint64 generation);
    QCoro::Task<> sendText(QString text, bool attachLive);
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> crop(std::optional<QuestionBox> box,
                                                              std::optional<QImage> frozen);
    [[nodiscard]] QCoro::Task<bool> keyAvailable();
    // While dictating; whether the send ended here.
    bool sendWhileListening();
    void resetVoiceCard();
    void stopSpeechForAsk();
    void openDrawer();

    StagedShotHooks m_hooks;
    Crop m_crop;
};
