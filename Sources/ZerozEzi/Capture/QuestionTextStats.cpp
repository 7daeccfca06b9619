/*
 * Decides whether a crop shows question text. gateAllowsImage is the entry that weighs both kinds
 * of evidence: recognised characters with their confidence, or a fallback callback when
 * recognition failed. The size and luma rules stand apart, and a caller can supply them through
 * that callback.
 */
#include "Capture/QuestionTextStats.h"

#include <QTextBoundaryFinder>
#include <cmath>

bool QuestionTextStats::hasQuestionText() const
{
    return accepts(width, height, meanLuma, lumaVariance);
}

bool QuestionTextStats::accepts(int width, int height, double meanLuma, double lumaVariance)
{
    return width >= minSide && height >= minSide && std::isfinite(meanLuma) && meanLuma >= minMeanLuma
        && meanLuma <= maxMeanLuma && std::isfinite(lumaVariance) && lumaVariance >= minLumaVariance;
}

bool QuestionTextStats::rejectsTiny(qint64 byteCount)
{
    return byteCount < tinyByteCount;
}

bool QuestionTextStats::hasQuestionText(qint64 byteCount, int width, int height, double meanLuma, double lumaVariance)
{
    return !rejectsTiny(byteCount) && accepts(width, height, meanLuma, lumaVariance);
}

int QuestionTextStats::ocrCharCount(const QString &text)
{
    // A cluster counts by its first code point, so "é" written with a combining mark is one letter.
    int count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder returns -1 once past the last cluster, so empty text counts 0.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QChar lead = text.at(start);
        // A letter outside the basic plane is stored as two units, and its lead surrogate alone
        // would not count as a letter.
        const char32_t first = lead.isHighSurrogate() && start + 1 < end
            ? QChar::surrogateToUcs4(lead, text.at(start + 1))
            : lead.unicode();
        if (QChar::isLetterOrNumber(first))
            ++count;
        start = end;
    }
    return count;
}

bool QuestionTextStats::hasOCRText(int charCount, double confidence)
{
    return charCount >= ocrMinCharCount && std::isfinite(confidence) && confidence >= ocrMinConfidence
        && confidence <= 1;
}

bool QuestionTextStats::gateAllowsImage(bool ocrSucceeded, int charCount, double confidence,
                                        const std::function<bool()> &lumaAccepts)
{
    // The callback runs only on this path, so its cost is spared otherwise; an empty one refuses
    // the image.
    if (!ocrSucceeded)
        return lumaAccepts && lumaAccepts();
    // Recognition that ran but found too little refuses the image without asking the luma rule: 2
    // characters at 0.9 fail.
    return hasOCRText(charCount, confidence);
}
