#pragma once
#include "Support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

// A very long streamed answer as a provider writes it: a worked step with formulas and
// Markdown, its pieces a few words each (one event per piece), until the body holds `bytes`.
// The events go out in chunks of about `chunkBytes`, each after `delayMs`.
namespace LongReply {

inline const QString step = QStringLiteral(
    "**第%1步**：把 $3x+5=20$ 里的 5 移到右边，得到 $3x = 20 - 5 = 15$，两边同时除以 3，x^{2} 与 \\frac{1}{2} 先不看。"
    "检验一下：3 × 5 + 5 = 20，等式成立。\n\n");

// One event carrying a piece of the answer.
inline QByteArray event(const QString &piece)
{
    const QJsonObject chunk{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", piece}}}}}}};
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
}

// The events of the answer, and the answer's whole text.
struct Events {
    QList<QByteArray> events;
    QString text;
    qsizetype bytes = 0;
};

inline Events events(qsizetype bytes)
{
    Events out;
    for (int n = 1; out.bytes < bytes; ++n) {
        const QString text = step.arg(n);
        for (qsizetype at = 0; at < text.size(); at += 6) {
            const QString piece = text.mid(at, 6);
            out.events.append(event(piece));
            out.text += piece;
            out.bytes += out.events.last().size();
        }
    }
    return out;
}

// The events packed into chunks of about chunkBytes, then the end marker.
inline QList<HttpResponse::Chunk> chunks(const QList<QByteArray> &events, qsizetype chunkBytes, int delayMs)
{
    QList<HttpResponse::Chunk> out;
    QByteArray chunk;
    for (const QByteArray &e : events) {
        chunk += e;
        if (chunk.size() >= chunkBytes) {
            out.append({chunk, delayMs});
            chunk.clear();
        }
    }
    if (!chunk.isEmpty())
        out.append({chunk, delayMs});
    out.append({"data: [DONE]\n\n", delayMs});
    return out;
}

inline HttpResponse response(QList<HttpResponse::Chunk> chunks)
{
    HttpResponse r;
    r.kind = HttpResponse::Kind::Stream;
    r.headers = {{"Content-Type", "text/event-stream"}};
    r.chunks = std::move(chunks);
    return r;
}

} // namespace LongReply
