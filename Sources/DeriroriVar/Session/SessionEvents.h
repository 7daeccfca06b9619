#pragma once
#include "Mentor/ParentFlow.h"
#include "TouchPad/PadCommand.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUuid>

// What reaches the session from the phone, the cable and the parent link, and the requests
// one feature makes of another. Raised on the main thread only, after the session did its own
// part of the event (a status line, a trace line, a filter); features connect to the ones they
// handle. A signal nobody handles yet is simply not acted on.
class SessionEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // Parent link.
    void parentBound(const QString &phone);
    void parentGranted(ParentFlow::Grant grant);
    void parentRevoked();
    void parentAnswered();
    void parentPort(quint16 port);
    void parentListenFailed(const QString &message);

    // Phone and cable.
    void usbDevice(bool present);
    void stillArrived(const QByteArray &jpeg, bool fallback);
    void controlReady(); // the model-key gate is reset already
    void hello();
    void speakAck(const QString &id, const QString &state, const QString &reason);
    void gesture(const PadCommand &command); // let through the board's hold already
    void phoneMode(const QString &mode);
    void phoneBoard(const QImage &picture);
    void phoneBoardQuiet(); // only while the phone board is shown or wanted
    void peerLost();
    void bothPortsRefused();
    void silentPair();
    void modeTick();
    void modeCommit(const QString &mode, const QString &winner);

    // Requests between features.
    // The settings were written (or the write was tried): push the camera configuration,
    // refresh the parent state and the permissions.
    void settingsSaved();
    // Send a staged question shot: the staged-shot road checks it for text and asks the model.
    void stagedShotSend(const QByteArray &jpeg, const QString &typed, const QString &userPrompt);

    // What the phone pad asks of the features that own dictation attempts, kept shots and the
    // boxes.
    void prepareVoiceAttemptRequested(qint64 generation);
    void dropGestureDraftRequested();
    void writeBoxRectRequested(const QUuid &id, const QRectF &rect);
    // Keeps the current picture in folder; the receiver puts the written file's name into
    // *name and leaves it empty when nothing was written.
    void storeShotRequested(const QString &folder, const QString &source, QString *name);
};
