#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>

class SessionLinkClient;

// Where a speech request can reach the phone app's control port.
struct PhoneSpeechRoutes {
    SessionLinkClient *link = nullptr; // tried first while it is up
    // A socket to the phone's control port, or -1 ("phone dial miss").
    std::function<int()> dial;
};

// One raw HTTP request to the phone's speech service and its JSON reply: over the session
// link when it answers, else on a fresh connection to the USB iPhone. Blocks its caller for
// up to the time-out on each wait; any thread but the link's own.
class PhoneSpeechClient {
public:
    struct Result {
        bool ok = false;
        QJsonObject object; // empty when the reply had none
        QString error;      // the reply's "error", or the client's own failure text
        bool operator==(const Result &) const = default;
    };
    static constexpr qsizetype maxSpokenChars = 800;
    // Reading more than this ends the exchange.
    static constexpr qsizetype replyCap = 262143;

    explicit PhoneSpeechClient(PhoneSpeechRoutes routes) : m_routes(std::move(routes)) {}

    // The trimmed text, cut to its first 800 characters, POSTed to "/speech/speak"; a blank
    // text never reaches the phone ("没有要读的字").
    [[nodiscard]] Result speak(const QString &text, double rate, double timeoutSec) const;
    [[nodiscard]] Result exchange(const QByteArray &request, double timeoutSec) const;
    // {"ok": true} -> ok; a reply without a JSON body -> "phone body miss bytes=<n>".
    [[nodiscard]] static Result result(const QByteArray &reply);

private:
    PhoneSpeechRoutes m_routes;
};
