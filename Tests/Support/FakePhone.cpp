/*
 * Answers HTTP requests as the phone would, from state that a test sets and reads through the
 * methods here. The constructor registers the handlers in install(), and each later request parses
 * its body, takes m_mutex, then reads or changes that state and builds a JSON reply. Mode events
 * from the test and from the desk's requests go through the same store, so the two can be mixed in
 * one scenario. The presence record is the exception to the lock: its handler calls it without
 * m_mutex. exchange() stands apart as a plain socket client that uses none of this state.
 */
#include "Support/FakePhone.h"

#include "Support/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

HttpResponse json(const QJsonObject &object, int status = 200)
{
    return HttpResponse::json(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Writes a missing text as JSON null, so the key stays in the reply and "no value" can be told
// from an empty string.
QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The request head as the phone's server sees it, for the presence record.
QString headOf(const HttpRequest &request)
{
    // The version is fixed text, and the head ends after its last header without the closing blank
    // line. A GET of /x with one header Host: y gives "GET /x HTTP/1.1\r\nHost: y".
    QString head = QString::fromUtf8(request.method + ' ' + request.target + " HTTP/1.1");
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        head += QStringLiteral("\r\n") + QString::fromUtf8(it.key() + ": " + it.value());
    return head;
}

} // namespace

FakePhone::FakePhone(Clock clock) : m_clock(clock), m_presence(clock), m_grant(PeerLogin::Grant::empty())
{
    // Every member exists by now, m_server being the last one built, so a handler finds its state
    // ready however soon it is called.
    install();
}

void FakePhone::setUnderstandsMenu(bool understands)
{
    const std::lock_guard lock(m_mutex);
    m_understandsMenu = understands;
}

// Takes the flat form that the store reads, with the kind of event under "e". The caller has to
// supply "e" here, while the POST routes insert it themselves.
void FakePhone::applyModeEvent(const QJsonObject &event)
{
    const std::lock_guard lock(m_mutex);
    m_store.apply(event);
}

ModeMenuStore::View FakePhone::modeView() const
{
    const std::lock_guard lock(m_mutex);
    return m_store.view();
}

std::optional<QString> FakePhone::offerId() const
{
    const std::lock_guard lock(m_mutex);
    return m_store.offerId();
}

// Commands leave in the order they were queued, all of them with the next drain.
void FakePhone::queue(const PadCommand &command)
{
    const std::lock_guard lock(m_mutex);
    m_queue.append(command);
}

void FakePhone::setUiMode(const QString &mode)
{
    const std::lock_guard lock(m_mutex);
    m_uiMode = mode;
}

// Stores the grant as given, without the PeerLogin::acceptGrant check that a grant posted to
// /session/login goes through.
void FakePhone::setGrant(const PeerLogin::Grant &grant)
{
    const std::lock_guard lock(m_mutex);
    m_grant = grant;
}

PeerLogin::Grant FakePhone::grant() const
{
    const std::lock_guard lock(m_mutex);
    return m_grant;
}

// Counts calls to both goodbye routes together: one POST to /session/bye and one GET of /bye make
// 2.
int FakePhone::goodbyes() const
{
    const std::lock_guard lock(m_mutex);
    return m_goodbyes;
}

void FakePhone::setSpeechWorks(bool works)
{
    const std::lock_guard lock(m_mutex);
    m_speechWorks = works;
}

// Holds just the texts accepted while speech worked. A request refused with "tts busy" leaves no
// entry.
QStringList FakePhone::spoken() const
{
    const std::lock_guard lock(m_mutex);
    return m_spoken;
}

// Must not lock m_mutex itself: the handlers already hold it, and a std::mutex can't be taken
// twice by one thread.
QJsonObject FakePhone::offerReply() const
{
    const ModeMenuStore::View view = m_store.view();
    // An idle store counts as having no offer even if it still holds an id, so the desk gets a
    // null offer, not an old one.
    if (!m_store.offerId() || view.state == ModeMenuStore::State::Idle)
        return {{QStringLiteral("ok"), true}, {QStringLiteral("offer"), QJsonValue::Null}};
    QJsonObject offer{{QStringLiteral("offer_id"), *m_store.offerId()},
                      {QStringLiteral("state"), ModeMenuStore::toString(view.state)},
                      {QStringLiteral("reason"), view.reason},
                      {QStringLiteral("remaining_ms"), view.remainingMs.value_or(0)},
                      {QStringLiteral("default_mode"), optionalText(view.defaultMode)},
                      {QStringLiteral("choices"), QJsonArray::fromStringList(view.choices)},
                      {QStringLiteral("mode"), optionalText(view.mode)}};
    return {{QStringLiteral("ok"), true}, {QStringLiteral("offer"), offer}};
}

// Describes the store's current outcome, for callers that hold m_mutex. It serves both
// /mode/select, right after the choice is applied, and /mode/result.
QJsonObject FakePhone::resultReply() const
{
    const ModeMenuStore::View view = m_store.view();
    QString reason;
    // The first match wins, so a choice that is both late and stale is reported as "late". The
    // reason stays empty when none applies.
    if (view.late)
        reason = QStringLiteral("late");
    else if (view.stale)
        reason = QStringLiteral("stale");
    else if (view.badMode)
        reason = QStringLiteral("bad_mode");
    else if (view.winner == QStringLiteral("timeout"))
        reason = QStringLiteral("timeout");
    // A timeout is a reason but not a refusal: with winner "timeout" and no other flag set,
    // accepted is true and reason is "timeout".
    return {{QStringLiteral("accepted"), !view.late && !view.stale && !view.badMode},
            {QStringLiteral("mode"), optionalText(view.mode)},
            {QStringLiteral("winner"), optionalText(view.winner)},
            {QStringLiteral("reason"), reason}};
}

void FakePhone::install()
{
    m_server.route("GET", "/health", [this](const HttpRequest &) {
        const std::lock_guard lock(m_mutex);
        return json({{QStringLiteral("ok"), true}, {QStringLiteral("mode_menu"), m_understandsMenu ? 1 : 0}});
    });
    m_server.route("GET", "/mode/offer", [this](const HttpRequest &) {
        const std::lock_guard lock(m_mutex);
        return json(offerReply());
    });
    m_server.route("POST", "/mode/offer", [this](const HttpRequest &request) {
        // A body that isn't a JSON object is treated as an empty one, so the store still receives
        // an event, carrying nothing but its kind.
        const QJsonObject body = Json::parseObject(request.body).value_or(QJsonObject());
        // The desk nests its view of the situation under "probe"; the store reads it flat.
        QJsonObject event = body;
        event.remove(QStringLiteral("probe"));
        const QJsonObject probe = Json::object(body, QStringLiteral("probe")).value_or(QJsonObject());
        // Probe members replace top-level ones of the same name. For example
        // {"offer_id":"a","probe":{"n":1}} becomes {"offer_id":"a","n":1}, and then gains "e".
        for (auto it = probe.begin(); it != probe.end(); ++it)
            event.insert(it.key(), it.value());
        // Inserted after the merge so that neither the body nor the probe can change the kind of
        // event.
        event.insert(QStringLiteral("e"), QStringLiteral("offer"));
        const std::lock_guard lock(m_mutex);
        m_store.apply(event);
        return json(offerReply());
    });
    m_server.route("POST", "/mode/select", [this](const HttpRequest &request) {
        QJsonObject event = Json::parseObject(request.body).value_or(QJsonObject());
        event.insert(QStringLiteral("e"), QStringLiteral("select"));
        const std::lock_guard lock(m_mutex);
        m_store.apply(event);
        return json(resultReply());
    });
    m_server.route("GET", "/mode/result", [this](const HttpRequest &) {
        const std::lock_guard lock(m_mutex);
        // The result stays null until the store has committed. /mode/select differs: it answers
        // with the outcome at once, whatever the state.
        if (m_store.view().state != ModeMenuStore::State::Committed)
            return json({{QStringLiteral("result"), QJsonValue::Null}});
        return json({{QStringLiteral("result"), resultReply()}});
    });
    m_server.route("GET", DeskPresence::route.toUtf8(), [this](const HttpRequest &request) {
        // Takes the time from the same clock that the presence record was built with, so a test
        // that passes its own clock governs both.
        return HttpResponse::json(200, m_presence.answer(headOf(request), m_clock.now()));
    });
    m_server.route("GET", "/touch/drain", [this](const HttpRequest &) {
        const std::lock_guard lock(m_mutex);
        QJsonArray events;
        for (const PadCommand &command : std::as_const(m_queue))
            events.append(command.controlObject());
        // Reading and clearing happen under one lock, so each command is handed out once. One
        // queued during a drain waits for the next. The interface mode is not used up and goes out
        // with every drain.
        m_queue.clear();
        return json({{QStringLiteral("events"), events}, {QStringLiteral("ui_mode"), m_uiMode}});
    });
    m_server.route("GET", "/session/login", [this](const HttpRequest &) {
        const std::lock_guard lock(m_mutex);
        // An empty token is what marks the phone as signed out, and the other grant fields are
        // then left out of the reply.
        if (m_grant.token.isEmpty())
            return json({{QStringLiteral("signed_in"), false}});
        return json({{QStringLiteral("signed_in"), true},
                     {QStringLiteral("role"), m_grant.role},
                     {QStringLiteral("token"), m_grant.token},
                     {QStringLiteral("email"), m_grant.email},
                     {QStringLiteral("issued_at"), m_grant.issuedAt}});
    });
    m_server.route("POST", "/session/login", [this](const HttpRequest &request) {
        const std::optional<QJsonObject> body = Json::parseObject(request.body);
        // Both an unreadable body and a grant that acceptGrant turns down end in a 400, and the
        // grant held before stays in place.
        const std::optional<PeerLogin::Grant> grant = body ? PeerLogin::acceptGrant(*body) : std::nullopt;
        if (!grant)
            return json({{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("bad grant")}}, 400);
        const std::lock_guard lock(m_mutex);
        m_grant = *grant;
        return json({{QStringLiteral("ok"), true}});
    });
    const auto bye = [this](const HttpRequest &) {
        const std::lock_guard lock(m_mutex);
        ++m_goodbyes;
        return json({{QStringLiteral("ok"), true}});
    };
    m_server.route("POST", "/session/bye", bye);
    m_server.route("GET", "/bye", bye);
    m_server.route("POST", "/speech/speak", [this](const HttpRequest &request) {
        const QJsonObject body = Json::parseObject(request.body).value_or(QJsonObject());
        const QString text = Json::string(body, QStringLiteral("text")).value_or(QString());
        const std::lock_guard lock(m_mutex);
        // A failure to speak is told in the body, with HTTP status 200, so a client has to look at
        // "ok". A request without text counts as an empty string and is recorded as such when
        // speech works.
        if (!m_speechWorks)
            return json({{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("tts busy")}});
        m_spoken.append(text);
        return json({{QStringLiteral("ok"), true}});
    });
    // These replies are fixed when the routes are set up and read no state, so they need no lock.
    // Calls to them do not change what /speech/status says either.
    for (const char *path : {"/speech/play", "/speech/silence", "/speech/listen"})
        m_server.route("*", path, json({{QStringLiteral("ok"), true}}));
    m_server.route("GET", "/speech/status", json({{QStringLiteral("ok"), true}, {QStringLiteral("speaking"), false}}));
}

// Returns an empty array when no connection can be made, and otherwise whatever arrived, even if
// the peer broke off halfway.
QByteArray FakePhone::exchange(quint16 port, const QByteArray &request, int timeoutMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        qsizetype sent = 0;
        while (sent < request.size()) {
            // A send may take just part of the request, so the loop goes on from the bytes already
            // sent. MSG_NOSIGNAL turns a write to a closed peer into an error, where a SIGPIPE
            // would end the test process.
            const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        char chunk[8192];
        pollfd p{fd, POLLIN, 0};
        // The timeout limits each wait for more bytes, not the whole exchange: with 3000 ms, a
        // peer that sends something every 2 seconds keeps the loop going. A peer that leaves the
        // connection open costs one full timeout after its last byte.
        while (::poll(&p, 1, timeoutMs) > 0) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            reply.append(chunk, n);
        }
    }
    ::close(fd);
    return reply;
}
