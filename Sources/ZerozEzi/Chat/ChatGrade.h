#pragma once
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// Grading a photographed homework page: the request text, a tolerant reader of the model's JSON
// answer that re-checks short answers itself, and the texts built from the result.
namespace ChatPlain {
struct GradeItem {
    QString id;      // the question's label as the model gave it, may be empty
    QString verdict; // "correct", "wrong", "blank" or "unclear"
    QString note;    // one line, at most 160 characters
    bool operator==(const GradeItem &) const = default;
};

struct GradeParsed {
    std::optional<int> score; // 0...100
    QString summary;
    QList<GradeItem> items;
    bool operator==(const GradeParsed &) const = default;
};

[[nodiscard]] QString gradeUser(const QString &note);
// nullopt when the reply holds no readable grading object (then it is an ordinary answer).
[[nodiscard]] std::optional<GradeParsed> parseGrade(const QString &reply);
// Any JSON value (Undefined for none) -> one of the four verdict words: "不对" -> "wrong".
[[nodiscard]] QString normalizeVerdict(const QJsonValue &value);
// Short answers (options, up to four digits, numbers, √ × T F 对 错) are compared here, whatever
// the model said: "选B" against "b" is correct, "3.5" against "3.50" too.
[[nodiscard]] QString checkedVerdict(const QString &said, const QString &student, const QString &answer);
// "选 (B)" -> "B"; nullopt when the text is not a short answer.
[[nodiscard]] std::optional<QString> shortAnswer(const QString &text);
[[nodiscard]] QString verdictLabel(const QString &verdict); // "对", "错", "未作答", "看不清"
[[nodiscard]] QString formatGradeBubble(int page, std::optional<int> score, const QString &summary,
                                        const QList<GradeItem> &items, bool hasPageLink);
// The id when it is one or two digits, else the position counted from 1.
[[nodiscard]] QString gradeNumber(const GradeItem &item, qsizetype index);
[[nodiscard]] QString gradeFollowAsk(const GradeItem &item, qsizetype index);
}
