#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The model's own rating of the crop it was given, read from the hidden line that ends its
// answer: "<<crop q=0.8 complete=1 issues=cut_off,blurry>>".
struct CropqLLM {
    double q = 0;        // within 0 to 1
    bool complete = false;
    QStringList issues;  // in the line's order, no empty entries
    QString tag;         // "ok", "missing" (asked for, none read) or "n/a" (not asked for)
    bool operator==(const CropqLLM &) const = default;

    [[nodiscard]] static CropqLLM missing();
    [[nodiscard]] static CropqLLM na();
    // "model" (always empty here), "q", "complete", "issues", "tag".
    [[nodiscard]] QJsonObject json() const;
};

// The instruction that asks for the rating line, and the line's removal from everything the
// pupil sees, also while the answer streams in and only the line's beginning has arrived.
// Pure; any thread.
namespace CropqTag {
inline const QString promptLine = QStringLiteral(
    "回答完后，另起一行只输出：<<crop q=<0到1的小数> complete=<1或0> "
    "issues=<逗号分隔，取自 cut_off,multi_question,no_text,blurry,rotated,not_question,none>>> 。这一行学生看不到。");
inline const QString parsePattern =
    QStringLiteral("<<crop\\s+q=([0-9.]+)\\s+complete=([01])\\s+issues=([a-z_,]+)>>");

// base, or base + "\n" + promptLine when requestTag.
[[nodiscard]] QString system(const QString &base, bool requestTag);
// Every complete tag removed, also one that removing another closes, then one trailing line
// feed; unchanged without a tag.
[[nodiscard]] QString stripComplete(const QString &text);
// Characters at the end that may begin a tag ("<", "<<cr", an unclosed "<<crop q=…"), with
// the line feed before them: "T\n<<c" -> 4.
[[nodiscard]] qsizetype partialHoldCount(const QString &text);
// What may be shown: complete tags removed and, until finished, a possible beginning held back.
[[nodiscard]] QString visible(const QString &text, bool finished);
// The first complete tag; CropqLLM::missing() without one or with an unreadable quality.
[[nodiscard]] CropqLLM parse(const QString &text);
}
