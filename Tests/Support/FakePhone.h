#pragma once
#include "PhoneLink/DeskPresence.h"
#include "PhoneLink/ModeMenuStore.h"
#include "PhoneLink/PeerLogin.h"
#include "Support/PhoneChannels.h"
#include "Support/Clock.h"
#include "Support/LoopbackHttpServer.h"
#include "TouchPad/PadCommand.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

// The phone app's control port on 127.0.0.1, answering as the phone does from its own halves
// of the protocols: the mode-choice store, the presence record and the command writer. Serves
// /health, /mode/offer, /mode/select, /mode/result, /mode/presence, /touch/drain,
// /session/login, /session/bye, /bye and /speech/*. State may be set and read from the test
// thread while the server's threads answer. Its video and control channels listen beside it.
class FakePhone {
public:
    explicit FakePhone(Clock clock = Clock::system());
    FakePhone(const FakePhone &) = delete;
    FakePhone &operator=(const FakePhone &) = delete;

    [[nodiscard]] quint16 port() const { return m_server.port(); }
    // For extra routes, canned faults, and the log of requests received.
    [[nodiscard]] LoopbackHttpServer &server() { return m_server; }

    // /health says "mode_menu" 1 unless turned off.
    void setUnderstandsMenu(bool understands);
    // What the phone app itself feeds its store (its ticks, cable and link changes).
    void applyModeEvent(const QJsonObject &event);
    [[nodiscard]] ModeMenuStore::View modeView() const;
    [[nodiscard]] std::optional<QString> offerId() const;

    [[nodiscard]] DeskPresence::Store &presence() { return m_presence; }

    // Commands waiting for the next /touch/drain, and the mode the phone's interface shows.
    void queue(const PadCommand &command);
    void setUiMode(const QString &mode);

    // The phone's own sign-in; Grant::empty() is signed out.
    void setGrant(const PeerLogin::Grant &grant);
    [[nodiscard]] PeerLogin::Grant grant() const;
    [[nodiscard]] int goodbyes() const;

    // Whether the phone manages to speak; what it was asked to say.
    void setSpeechWorks(bool works);
    [[nodiscard]] QStringList spoken() const;

    // The long-lived video and control channels.
    [[nodiscard]] PhoneChannels &channels() { return m_channels; }

    // One request on a connection of its own: every byte the peer sent until it closed.
    [[nodiscard]] static QByteArray exchange(quint16 port, const QByteArray &request, int timeoutMs = 3000);

private:
    void install();
    [[nodiscard]] QJsonObject offerReply() const; // callers hold m_mutex
    [[nodiscard]] QJsonObject resultReply() const;

    Clock m_clock;
    DeskPresence::Store m_presence;
    mutable std::mutex m_mutex;
    ModeMenuStore m_store;
    bool m_understandsMenu = true;
    QList<PadCommand> m_queue;
    QString m_uiMode = QStringLiteral("camera");
    PeerLogin::Grant m_grant;
    int m_goodbyes = 0;
    bool m_speechWorks = true;
    QStringList m_spoken;
    PhoneChannels m_channels;
    LoopbackHttpServer m_server; // last: stops before the state it reads goes away
};
