#pragma once
#include <QString>
#include <functional>

// Whether a crop holds question text: from text recognition when it ran, else from the
// crop's size and luma statistics (0 to 255).
struct QuestionTextStats {
    static constexpr int tinyByteCount = 2048;
    static constexpr double minMeanLuma = 8;
    static constexpr double maxMeanLuma = 252;
    static constexpr double minLumaVariance = 25;
    static constexpr int minSide = 8;
    static constexpr int ocrMinCharCount = 3;
    static constexpr double ocrMinConfidence = 0.35;

    int width = 0;
    int height = 0;
    double meanLuma = 0;
    double lumaVariance = 0;
    bool operator==(const QuestionTextStats &) const = default;

    // The luma rule: sides at least 8, mean 8 ..= 252, variance at least 25 (all finite).
    [[nodiscard]] bool hasQuestionText() const;
    [[nodiscard]] static bool accepts(int width, int height, double meanLuma, double lumaVariance);
    [[nodiscard]] static bool rejectsTiny(qint64 byteCount); // JPEG under 2048 bytes
    [[nodiscard]] static bool hasQuestionText(qint64 byteCount, int width, int height, double meanLuma,
                                              double lumaVariance);
    // Characters that are letters or numbers: "x = 1 + 2。" -> 3.
    [[nodiscard]] static int ocrCharCount(const QString &text);
    // At least 3 characters at a confidence of 0.35 ..= 1.
    [[nodiscard]] static bool hasOCRText(int charCount, double confidence);
    // Recognition decides when it ran; only otherwise is the luma rule asked.
    [[nodiscard]] static bool gateAllowsImage(bool ocrSucceeded, int charCount, double confidence,
                                              const std::function<bool()> &lumaAccepts);
};
