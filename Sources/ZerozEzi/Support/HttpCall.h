#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// One HTTP request run to its end on a thread of the caller's choosing, with a fresh client
// each time (no cookies, cache or credentials carry over), a time limit and a cap on the body.
namespace HttpCall {

struct Request {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers; // a later header of the same name wins
    std::optional<QByteArray> body;
    int timeoutMs = 12000;     // the whole exchange, connection included
    int idleTimeoutMs = 0;     // no bytes for this long ends it; 0: no such limit
    qint64 bodyCap = 8 * 1024 * 1024; // a longer body is no answer
    bool keepBody = true;      // false: the body is read and dropped, so no cap applies
};

struct Outcome {
    std::optional<int> status; // absent when no HTTP answer came
    QByteArray body;
    QString error;             // why no answer came; "request timeout" once the limit passed
    bool operator==(const Outcome &) const = default;
};

inline const QString timeoutError = QStringLiteral("request timeout");

// Blocks the calling thread, which needs no running event loop of its own.
[[nodiscard]] Outcome run(const Request &request);
// Runs the request on a new background thread and calls done there.
void runDetached(Request request, std::function<void(Outcome)> done);
}
