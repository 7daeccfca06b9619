#pragma once
#include "Ask/AskPipeline.h"
#include "DeriroriVarTests/Session/PhoneKit.h"
#include "Drawer/ChatActions.h"
#include "Drawer/DrawerActions.h"
#include "Drawer/StagedShot.h"
#include "Phone/GestureApply.h"
#include "Phone/GesturePreparing.h"
#include "Phone/PhonePadActions.h"
#include "Session/SessionStore.h"
#include "Speech/Listening.h"
#include "Speech/ReadAloud.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QStringList>

#include <memory>

// A session on a timeline of its own, with the phone pad's controllers at hand, the pointer
// replaced by a recorder, and every request the pad makes of other features logged by name.
// The composer's send, the microphone's stop and reading aloud are logged, not carried out:
// they have tests of their own, the log shows the composer as the pad left it, and no speech
// service is started behind a test.
class PadSession {
public:
    PadSession()
    {
        auto config = kit.config();
        config.clock = time.clock;
        session = kit.open(config);
        pad = session->controller<PhonePadActions>();
        apply = session->controller<GestureApply>();
        preparing = session->controller<GesturePreparing>();
        preparing->setDelay(time.after);
        apply->setPointer({[this](double dx, double dy) {
                               pointer << QString::asprintf("move %.1f %.1f", dx, dy);
                               return pointerWorks;
                           },
                           [this](GesturePointer::Button b) {
                               pointer << (b == GesturePointer::Button::Left ? QStringLiteral("left")
                                                                             : QStringLiteral("right"));
                               return pointerWorks;
                           },
                           [this](double dy) {
                               pointer << QString::asprintf("wheel %.1f", dy);
                               return pointerWorks;
                           }});
        logRequests();
    }

    [[nodiscard]] QString status() const { return session->chat()->statusLine(); }
    [[nodiscard]] QStringList trace() const { return traceLines(kit.env); }
    // Trace lines written from now on.
    [[nodiscard]] QStringList traceSince(qsizetype mark) const { return trace().mid(mark); }

    Timeline time;
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    PhonePadActions *pad = nullptr;
    GestureApply *apply = nullptr;
    GesturePreparing *preparing = nullptr;
    bool pointerWorks = true;
    QStringList pointer;
    QStringList requests;
    // What a shot keeper answers; empty: nothing written.
    QString shotName;

private:
    void logRequests()
    {
        QObject *ctx = session.get();
        const auto log = [this](const QString &line) { requests << line; };
        auto *staged = session->controller<StagedShot>();
        QObject::disconnect(session->controller<ChatActions>(), &ChatActions::composerSendRequested, staged, nullptr);
        QObject::disconnect(session->controller<DrawerActions>(), &DrawerActions::micStopRequested, staged, nullptr);
        auto *asks = session->controller<AskPipeline>();
        QObject::disconnect(asks, &AskPipeline::speakRequested, session->controller<ReadAloud>(), nullptr);
        QObject::connect(asks, &AskPipeline::speakRequested, ctx, [log](const QString &text, const QUuid &, bool force) {
            log(QStringLiteral("speak ") + text + (force ? " computer" : ""));
        });
        QObject::connect(asks, &AskPipeline::stopSpeakingRequested, ctx, [log] { log("stopSpeaking"); });
        QObject::connect(session->controller<ChatActions>(), &ChatActions::composerSendRequested, ctx,
                         [this, log](bool consume) {
                             log(QStringLiteral("sendComposer ") + session->chat()->input() + (consume ? " shot" : ""));
                         });
        auto *drawer = session->controller<DrawerActions>();
        // The request is what these tests read: no listening turn opens behind it.
        QObject::disconnect(drawer, &DrawerActions::micStartRequested, session->controller<Listening>(), nullptr);
        QObject::connect(drawer, &DrawerActions::micStartRequested, ctx, [log] { log("startMic"); });
        QObject::connect(drawer, &DrawerActions::micStopRequested, ctx, [log](bool, std::optional<qsizetype>) {
            log("micStop");
        });
        SessionEvents &e = session->events();
        QObject::connect(&e, &SessionEvents::prepareVoiceAttemptRequested, ctx,
                         [log](qint64 g) { log(QStringLiteral("prepareVoiceAttempt %1").arg(g)); });
        QObject::connect(&e, &SessionEvents::dropGestureDraftRequested, ctx, [log] { log("dropGestureDraft"); });
        QObject::connect(&e, &SessionEvents::writeBoxRectRequested, ctx, [log](const QUuid &, const QRectF &r) {
            log(QStringLiteral("writeBoxRect %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
        });
        QObject::connect(&e, &SessionEvents::storeShotRequested, ctx,
                         [this, log](const QString &folder, const QString &source, QString *name) {
                             log(QStringLiteral("storeShot ") + folder + ' ' + source);
                             *name = shotName;
                         });
    }
};
