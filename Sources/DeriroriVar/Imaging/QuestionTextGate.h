#pragma once
#include "Imaging/TextRecognizer.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QStringList>
#include <functional>

// Whether a crop holds question text before it goes to the model, and how much text a page of
// multi-page capture holds and where it is cut off. Synchronous; callers run it off the main
// thread (RecognitionPool).
namespace QuestionTextGate {

// The outcome of one recognition pass.
struct OCRRead {
    enum class Kind { Read, Nothing, Failed };
    Kind kind = Kind::Nothing;
    int charCount = 0;
    double bestConfidence = 0;
    bool operator==(const OCRRead &) const = default;
};

struct PageInspection {
    int charCount = 0;
    QStringList cutEdges; // "左边", "右边", "上边", "下边", in that order, each at most once
    bool operator==(const PageInspection &) const = default;
};

using Pass = std::function<OCRRead(const QImage &, TextLevel)>;

// Asks for Simplified Chinese, Traditional Chinese and English ("en", else "en-US") as far as
// the request supports them. True when a Chinese language was set; nothing changes when the
// request cannot tell or supports none of them.
bool applyPreferredLanguages(TextRequest &request);

// One pass without word lists. A fast pass without Chinese turns accurate. Lines under 0.35
// confidence add nothing; the count is of letters and digits.
[[nodiscard]] OCRRead performOCR(const QImage &image, TextLevel level);
// The pass outcome from recognised lines (nothing: Failed; no line: Nothing).
[[nodiscard]] OCRRead tally(const std::optional<QList<TextLine>> &lines);

// Under 2048 bytes or undecodable: false. Else a fast pass on a 960-pixel copy, an accurate
// one when that is not enough, and the luma rule only when both passes failed.
[[nodiscard]] bool hasQuestionText(const QByteArray &jpeg);
[[nodiscard]] bool hasQuestionText(const QByteArray &jpeg, const Pass &pass);

// An accurate pass on a 960-pixel copy of the page, then inspect().
[[nodiscard]] PageInspection multiShotInspect(const QImage &page);
// Lines at 0.3 confidence or more count; a line of two characters or more within 1.2 % of an
// edge marks that edge as cut.
[[nodiscard]] PageInspection inspect(const QList<TextLine> &lines, QSize picture);

}
