#pragma once
#include <QString>

#include <qcoro/qcorotask.h>

class SessionStore;

// Where a typed question would go now, as the desk names it on screen: routed as the ask
// itself routes it (the saved model, the pupil's own key, the weekly key, the catalogue's
// choice), so what the settings and the status line say is what answers.
namespace AnswerRoute {
struct Now {
    enum class Kind { None, Gateway, OwnKey, Account };
    Kind kind = Kind::None;
    QString name;  // "DeepSeek · deepseek-chat" for the pupil's own key, else empty
    QString base;  // where the call goes; empty for None
    QString model;
    bool operator==(const Now &) const = default;
};
// Main thread; the session outlives the call.
[[nodiscard]] QCoro::Task<Now> now(SessionStore &store);
}
