#pragma once
#include <QByteArray>

// Where an OpenAI-compatible provider takes chat calls, and the event that ends a streamed reply.
inline const QByteArray chatPath = "/v1/chat/completions";
inline const QByteArray streamDone = "data: [DONE]\n\n";
