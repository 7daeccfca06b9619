/*
 * Decides whether a JPEG crop shows question text, and measures the text on a whole page.
 * hasQuestionText() climbs from cheap checks to costly ones: byte size, decoding, a fast pass,
 * then an accurate one; performOCR() runs such a pass and tally() reduces its lines to a count and
 * a best confidence. multiShotInspect() recognises once and leaves the judging to inspect().
 * Passes and lines can be handed in from outside, so the rules also run without an engine.
 */
#include "Imaging/QuestionTextGate.h"

#include "Capture/QuestionTextStats.h"
#include "Imaging/ImageWorkPictures.h"
#include "Support/Text.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int workLongEdge = 960;
constexpr double inspectMinConfidence = 0.3;
constexpr double edgeMargin = 0.012;

bool passes(const QuestionTextGate::OCRRead &read)
{
    return read.kind == QuestionTextGate::OCRRead::Kind::Read
        && QuestionTextStats::hasOCRText(read.charCount, read.bestConfidence);
}

QuestionTextGate::OCRRead failed()
{
    return {QuestionTextGate::OCRRead::Kind::Failed, 0, 0};
}

}

namespace QuestionTextGate {

// The return value speaks of Chinese only: when just English is available the request is changed,
// yet the answer is false.
bool applyPreferredLanguages(TextRequest &request)
{
    if (!request.supportedLanguages)
        return false;
    const std::optional<QStringList> supported = request.supportedLanguages(request);
    if (!supported)
        return false;
    QStringList wanted;
    for (const char *code : {"zh-Hans", "zh-Hant"}) {
        if (supported->contains(QLatin1String(code)))
            wanted.append(QLatin1String(code));
    }
    if (supported->contains(QLatin1String("en")))
        wanted.append(QStringLiteral("en"));
    else if (supported->contains(QLatin1String("en-US")))
        wanted.append(QStringLiteral("en-US"));
    if (wanted.isEmpty())
        return false;
    request.languages = wanted;
    return wanted.contains(QLatin1String("zh-Hans")) || wanted.contains(QLatin1String("zh-Hant"));
}

OCRRead performOCR(const QImage &image, TextLevel level)
{
    TextRequest request;
    request.level = level;
    request.languageCorrection = false;
    // supportedLanguages is asked with the request itself, level included, so the languages are
    // chosen again after the switch to accurate.
    if (!applyPreferredLanguages(request) && level == TextLevel::Fast) {
        request.level = TextLevel::Accurate;
        applyPreferredLanguages(request);
    }
    return tally(TextRecognizer::recognize(image, request));
}

// Failed and Nothing stay apart because hasQuestionText() falls back to the luma rule only for
// broken passes. Lines that are all blank or weak still give Read, with 0 characters.
OCRRead tally(const std::optional<QList<TextLine>> &lines)
{
    if (!lines)
        return failed();
    if (lines->isEmpty())
        return {OCRRead::Kind::Nothing, 0, 0};
    OCRRead read{OCRRead::Kind::Read, 0, 0};
    for (const TextLine &line : *lines) {
        const QString text = Text::trimmed(line.text);
        // The negated comparison also skips a confidence that is NaN.
        if (text.isEmpty() || !(line.confidence >= QuestionTextStats::ocrMinConfidence))
            continue;
        read.charCount += QuestionTextStats::ocrCharCount(text);
        read.bestConfidence = std::max(read.bestConfidence, line.confidence);
    }
    return read;
}

bool hasQuestionText(const QByteArray &jpeg)
{
    return hasQuestionText(jpeg, performOCR);
}

bool hasQuestionText(const QByteArray &jpeg, const Pass &pass)
{
    if (QuestionTextStats::rejectsTiny(jpeg.size()))
        return false;
    const QImage decoded = QImage::fromData(jpeg);
    if (decoded.isNull())
        return false;
    const QImage work = ImageWork::downscaled(decoded, workLongEdge);

    const OCRRead first = pass(work, TextLevel::Fast);
    if (first.kind == OCRRead::Kind::Failed) {
        const OCRRead second = pass(work, TextLevel::Accurate);
        if (second.kind != OCRRead::Kind::Failed)
            return passes(second);
        // Both passes broke: only the crop's size and brightness are left to go by.
        const auto [mean, variance] = ImageWork::lumaMoments(decoded);
        return QuestionTextStats::accepts(decoded.width(), decoded.height(), mean, variance);
    }
    if (passes(first))
        return true;
    const OCRRead second = pass(work, TextLevel::Accurate);
    // The first pass has already missed the bar here, so a failed accurate pass ends in false; a
    // completed one decides, even when it found nothing.
    return passes(second.kind != OCRRead::Kind::Failed ? second : first);
}

PageInspection multiShotInspect(const QImage &page)
{
    const QImage work = ImageWork::downscaled(page, workLongEdge);
    TextRequest request;
    request.level = TextLevel::Accurate;
    request.languageCorrection = false;
    applyPreferredLanguages(request);
    const auto lines = TextRecognizer::recognize(work, request);
    // To the caller a failed pass looks like a page without text: no characters and no cut edges.
    if (!lines)
        return {};
    // The line boxes are in pixels of the shrunken copy, so its size goes along, not the page's.
    return inspect(*lines, work.size());
}

PageInspection inspect(const QList<TextLine> &lines, QSize picture)
{
    PageInspection result;
    if (picture.width() < 1 || picture.height() < 1)
        return result;
    bool left = false, right = false, top = false, bottom = false;
    const double w = picture.width();
    const double h = picture.height();
    for (const TextLine &line : lines) {
        const QString text = Text::trimmed(line.text);
        if (text.isEmpty() || !(line.confidence >= inspectMinConfidence))
            continue;
        result.charCount += QuestionTextStats::ocrCharCount(text);
        // A lone character adds to the count but is not enough to mark an edge.
        if (Text::graphemeCount(text) < 2)
            continue;
        // On a copy 960 pixels wide the margin is 11.52 pixels: a line starting at 11 marks the
        // left edge, one starting at 12 does not, and on the right a line must end beyond 948.48.
        left = left || line.box.left() / w < edgeMargin;
        right = right || (line.box.left() + line.box.width()) / w > 1 - edgeMargin;
        top = top || line.box.top() / h < edgeMargin;
        bottom = bottom || (line.box.top() + line.box.height()) / h > 1 - edgeMargin;
    }
    const std::pair<bool, const char16_t *> edges[] = {{left, u"左边"}, {right, u"右边"}, {top, u"上边"}, {bottom, u"下边"}};
    for (const auto &[cut, name] : edges) {
        if (cut)
            result.cutEdges.append(QString::fromUtf16(name));
    }
    return result;
}

}
