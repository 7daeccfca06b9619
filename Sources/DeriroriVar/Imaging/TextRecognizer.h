#pragma once
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Our two recognition settings. Fast: the picture read as one block of text, no word lists.
// Accurate: full page layout analysis, word lists when language correction is asked for.
enum class TextLevel { Fast, Accurate };

struct TextRequest;

// Text lines of a picture through Tesseract. Each thread keeps its own engines (one per
// language set and word-list choice) for its lifetime, so a pool thread loads a model once.
namespace TextRecognizer {
// The languages installed for the engine, as "zh-Hans", "zh-Hant", "en" and "en-US";
// nothing when the engine cannot start at all. Asked once per process.
[[nodiscard]] std::optional<QStringList> installedLanguages(const TextRequest &request);
}

struct TextRequest {
    TextLevel level = TextLevel::Accurate;
    bool languageCorrection = false;
    // Finds each block's orientation first, so lines on a page turned by quarter turns are
    // read too and their baselines run in reading order.
    bool readsAnyTurn = false;
    QStringList languages; // empty: English
    // What the engine can read for this request; a seam for tests.
    std::function<std::optional<QStringList>(const TextRequest &)> supportedLanguages =
        TextRecognizer::installedLanguages;
};

// One recognised line, in pixels of the picture (origin top-left).
struct TextLine {
    QRect box;
    QPointF baselineStart; // where reading starts
    QPointF baselineEnd;
    double confidence = 0; // 0 to 1
    QString text;          // as recognised, without the engine's closing line break
    bool operator==(const TextLine &) const = default;
};

namespace TextRecognizer {
// The picture's lines in reading order; lines without any visible character are left out.
// Nothing when the engine cannot start or the recognition fails.
[[nodiscard]] std::optional<QList<TextLine>> recognize(const QImage &image, const TextRequest &request);
// "zh-Hans" -> "chi_sim", "zh-Hant" -> "chi_tra", "en"/"en-US" -> "eng"; others are skipped.
[[nodiscard]] QString engineLanguages(const QStringList &languages);
}
