#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class SessionStore;

// The drawer's three lowest rows: the microphone chip, the composer's placeholder and send
// button, the explanation buttons with their stop forms, and the step chips. Every title,
// identifier and enabled state follows the session; each press calls one session action.
// Made by the drawer's state.
class DrawerComposer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the drawer")
    Q_PROPERTY(bool micActive READ micActive NOTIFY changed)
    Q_PROPERTY(QString micTitle READ micTitle NOTIFY changed)
    Q_PROPERTY(QString micID READ micID NOTIFY changed)
    Q_PROPERTY(bool micShown READ micShown NOTIFY changed)
    Q_PROPERTY(QString micNote READ micNote NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(QString sendTitle READ sendTitle NOTIFY changed)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY changed)
    Q_PROPERTY(QVariantList explainButtons READ explainButtons NOTIFY changed)
    Q_PROPERTY(bool stepsEnabled READ stepsEnabled NOTIFY changed)
    Q_PROPERTY(QString continueTitle READ continueTitle CONSTANT)
    Q_PROPERTY(QString multiShotTitle READ multiShotTitle CONSTANT)
public:
    // One button of the explanation row.
    struct Button {
        // "diagram", "animate", "grade", "stop" for the ordinary answer's stop, or "held" to
        // send the held questions Stop kept
        QString kind;
        QString title;
        QString ident;
        bool enabled = true;
        bool operator==(const Button &) const = default;
    };

    using QObject::QObject;
    void follow(SessionStore *session);

    // Dictating, or a finished utterance waits to be sent.
    [[nodiscard]] bool micActive() const;
    [[nodiscard]] QString micTitle() const;
    [[nodiscard]] QString micID() const;
    // The computer lists a microphone, read each time the drawer opens and each time the sound
    // server or its list changes, or dictation runs.
    [[nodiscard]] bool micShown() const { return m_microphone || micActive(); }
    // Where the microphone would be while the sound server is gone: why there is none.
    [[nodiscard]] QString micNote() const { return micShown() || !m_noServer ? QString() : noServerNote; }
    inline static const QString noServerNote = QStringLiteral("声音服务没有回应，麦克风用不了");
    [[nodiscard]] QString placeholder() const;
    [[nodiscard]] QString sendTitle() const;
    [[nodiscard]] bool sendEnabled() const;
    // Each as {kind, title, ident, enabled}.
    [[nodiscard]] QVariantList explainButtons() const;
    [[nodiscard]] bool stepsEnabled() const;

    // The explanation row while (not) solving, with the kind of answer being generated;
    // heldGoing: held questions go out (they can be stopped); heldStopped: how many Stop kept
    // (they can be sent).
    [[nodiscard]] static QList<Button> buttons(bool solving, const QString &solvingVisual, bool heldGoing = false,
                                               qsizetype heldStopped = 0);

    Q_INVOKABLE void toggleMic();
    // Return in the text field and the send button alike.
    Q_INVOKABLE void send();
    // A press of an explanation button (or of the stop button, kind "stop").
    Q_INVOKABLE void press(const QString &kind);
    Q_INVOKABLE void continueStep();
    // Starts a multi-page capture, or finishes the running one.
    Q_INVOKABLE void multiShot();

    inline static const QString stopTitle = QStringLiteral("⏹ 停止");
    inline static const QString stopID = QStringLiteral("ChatStop");
    inline static const QString sendHeldID = QStringLiteral("ChatSendHeld");
    [[nodiscard]] static QString continueTitle() { return QStringLiteral("继续 [Space]"); }
    [[nodiscard]] static QString multiShotTitle() { return QStringLiteral("连拍多页"); }

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] bool solving() const;
    [[nodiscard]] bool heldGoing() const;
    void readMicrophone();

    QPointer<SessionStore> m_session;
    bool m_microphone = false;
    bool m_noServer = false;
    bool m_following = false;
};
