#pragma once
#include <QByteArray>

// The goodbye the desk says to the phone app when it quits, so the phone leaves desk mode at once.
namespace PhoneBye {
// POST /session/bye with the body "{}" (157 bytes); no port in the host line.
[[nodiscard]] QByteArray postSessionByeRequest();
// GET /bye (77 bytes).
[[nodiscard]] QByteArray getByeRequest();
// A reply whose status code is 200 and whose JSON body says "ok" true (or non-zero).
[[nodiscard]] bool isAck(const QByteArray &reply);
}
