#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

struct PadCommand;

// The touch-drain poll and the common reading of a control-port reply.
namespace TouchDrainClient {
inline constexpr int pollPauseMs = 150;
[[nodiscard]] quint16 port(); // the control port, as ModeMenuHTTP::port()

// A reply read so far: its body once complete. With Content-Length the body is that many
// bytes (more are ignored); without it, or with one that is no number ("", "abc"), the body is
// the rest, but only once the stream ended (the reader's byte cap bounds it). A negative or
// over-long length makes the reply malformed: it never yields a body.
struct Reply {
    enum class State { Incomplete, Complete, Malformed };
    State state = State::Incomplete;
    QByteArray body;
    bool operator==(const Reply &) const = default;
};
[[nodiscard]] Reply read(const QByteArray &bytes, bool streamEnded = false);
// The body of a complete reply, else absent.
[[nodiscard]] std::optional<QByteArray> body(const QByteArray &bytes, bool streamEnded = false);

// "GET /touch/drain HTTP/1.1" in the common GET form.
[[nodiscard]] QByteArray request();
// The commands of a drain reply, filtered by the phone's mode; absent while the reply is
// incomplete, empty when its body is no JSON object.
[[nodiscard]] std::optional<QList<PadCommand>> events(const QByteArray &reply, bool streamEnded = false);
// The phone's interface mode ("ui_mode", "phone_mode", "mode"), trimmed; empty when none.
[[nodiscard]] QString phoneMode(const QByteArray &reply, bool streamEnded = false);
}
