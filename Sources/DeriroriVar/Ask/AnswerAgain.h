#pragma once
#include "Records/ChatMessage.h"
#include "Session/SessionController.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// Asking the last answered question once more with the other model, for the drawer's
// "换模型" button and Shift-A. Only that one answer names the model; no setting changes, and
// the old answer stays in the transcript. Main thread.
class AnswerAgain : public SessionController {
    Q_OBJECT
public:
    explicit AnswerAgain(SessionStore &store);

    // Refused with a status line while an answer streams or when nothing was answered yet;
    // otherwise the question goes out at once in a task of its own.
    Q_INVOKABLE void switchModelRetry();

    // The newest model answer with text and the question asked before it.
    struct Retry {
        QString question; // trimmed; empty for a picture-only question
        std::optional<QByteArray> image;
        QString target; // the model to answer this time
        bool operator==(const Retry &) const = default;
    };
    [[nodiscard]] static std::optional<Retry> findRetry(const QList<ChatMessage> &messages);

    inline static const QString busyLine = QStringLiteral("正在回答，稍后再换模型重答");
    inline static const QString nothingLine = QStringLiteral("还没有可换模型重答的问题");
    // What a question that was only a picture is asked as.
    inline static const QString pictureOnlyQuestion = QStringLiteral("请讲解选中的题目。");

private:
    QCoro::Task<> askAgain(Retry retry);
};
