/*
 * Makes Qt's asynchronous network calls blocking by spinning a local event loop until the reply
 * finishes or the deadline fires. Body pieces are gathered as they arrive, and passing the cap
 * aborts the reply; the outcome is then told from the reply's state and the flag that abort
 * leaves. The detached form wraps the same blocking run in a thread.
 */
#include "HttpCall.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <thread>

namespace HttpCall {

Outcome run(const Request &request)
{
    QNetworkAccessManager network;
    network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest wire(request.url);
    if (request.idleTimeoutMs > 0)
        wire.setTransferTimeout(request.idleTimeoutMs);
    for (const auto &[name, value] : request.headers)
        wire.setRawHeader(name, value);

    QNetworkReply *reply = network.sendCustomRequest(wire, request.method, request.body.value_or(QByteArray()));
    QByteArray body;
    bool tooLarge = false;
    const auto take = [&] {
        // Read even when unwanted, so that a dropped body does not pile up in the reply.
        const QByteArray piece = reply->readAll();
        if (!request.keepBody || tooLarge)
            return;
        // With a cap of 10 and 8 bytes held, a piece of 2 is kept and one of 3 aborts.
        if (body.size() + piece.size() > request.bodyCap) {
            tooLarge = true;
            reply->abort();
            return;
        }
        body += piece;
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(request.timeoutMs);
    // A quit sent before exec() is lost, so a reply already finished must not enter the loop.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    Outcome out;
    if (reply->isFinished() && !tooLarge && reply->isOpen())
        take();
    if (!reply->isFinished()) {
        out.error = timeoutError;
        reply->abort();
    } else if (tooLarge) {
        out.error = QStringLiteral("reply larger than %1 bytes").arg(request.bodyCap);
    } else {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            out.status = status.toInt();
            out.body = body;
        } else {
            // Aborts made here took the branches above, so a cancel seen now comes from the idle
            // limit.
            out.error = reply->error() == QNetworkReply::OperationCanceledError ? timeoutError : reply->errorString();
        }
    }
    delete reply;
    return out;
}

void runDetached(Request request, std::function<void(Outcome)> done)
{
    std::thread([request = std::move(request), done = std::move(done)] { done(run(request)); }).detach();
}
}
