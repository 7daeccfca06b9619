#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Short typed or spoken sentences that are commands rather than questions: their plain
// form, the router that names the command, the reply styles and lengths two of the commands
// switch between, the style layer of the tutor's system prompt and the help text.
// Everything is pure and may run on any thread.
namespace DialogSkills {

// One routed command: ("style", "minimal"), ("help", "").
struct Action {
    QString skill;
    QString arg;
    bool operator==(const Action &) const = default;
};

struct Style {
    QString id;
    QString label;
    QString blurb;
    bool operator==(const Style &) const = default;
};

struct Length {
    QString id;
    QString label;
    QString line; // the sentence the style layer puts into the prompt
    bool operator==(const Length &) const = default;
};

// Longest plain sentence, in characters, that can still be a command.
inline constexpr int maxLen = 14;
// The closing rules of every restyled prompt.
inline const QString floor = QStringLiteral(
    "只输出纯文本，不用 Markdown 符号，分数写成 a/b。不要写出最终数值、选项或填空答案；学生要答案时，告诉他说「我要答案」请导师授权。");
[[nodiscard]] const QStringList &gestureMissed();
[[nodiscard]] const QStringList &gestureFalse();
// "socratic", "minimal", "detailed", in this order.
[[nodiscard]] const QList<Style> &styles();
// "short", "normal", "long", "free", in this order.
[[nodiscard]] const QList<Length> &lengths();

// Lower-cased, white space and punctuation gone, polite words stripped at both ends:
// "请帮我把字号调大一点吧" -> "字号调大一点". A text equal to a polite word is kept: "请" -> "请".
[[nodiscard]] QString normalize(const QString &text);

// The command a sentence stands for; nothing for an ordinary question. tipPending lets a
// short yes ("好的", "ok") accept the tip offered last.
[[nodiscard]] std::optional<Action> route(const QString &sentence, bool tipPending);
// "missed" or "false" for a report about the last pinch box; n is already normalised.
[[nodiscard]] std::optional<QString> gestureLabel(const QString &n);

// Exact id match; unknown ids give the "socratic" row and the "normal" row.
[[nodiscard]] Style style(const QString &id);
[[nodiscard]] Length length(const QString &id);
// The prompt layer after the answer-lock seal: socratic + normal leave the prompt as it is,
// another length adds its line, "minimal" and "detailed" replace the prompt by their own.
[[nodiscard]] QString styledSystemPrompt(const QString &prompt, const QString &styleId, const QString &lengthId);
// Every command with example phrases, one per line, no line break at the end.
[[nodiscard]] QString helpText();
}
