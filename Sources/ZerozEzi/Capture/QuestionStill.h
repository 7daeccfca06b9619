#pragma once
#include <QByteArray>
#include <QSize>
#include <QString>
#include <optional>

// The still that goes with a question to the model, and the notes shown when it is missing.
namespace QuestionStill {
inline constexpr double cropQuality = 1.0;
inline constexpr int uploadMaxLongEdge = 1600;
inline constexpr double uploadQuality = 0.85;
inline const QString missingNote = QStringLiteral("静帧没有取到，这一题没有发出去");
inline const QString badNote = QStringLiteral("静帧不合格，没有用预览顶上");
inline const QString timeoutNote = QStringLiteral("静帧没有回来，没有用预览顶上");
inline const QString previewFailNote = QStringLiteral("预览失败，画面没有出来。请检查手机摄像头。");

// Long edge capped at max(maxEdge, 2), each side at least 2: (3000, 1, 1600) -> (1600, 2).
// A side below 1 gives both sides back with negatives as 0.
[[nodiscard]] QSize scaledDimensions(int width, int height, int maxEdge);
[[nodiscard]] bool shouldAttachTextContext(bool usingSample, bool staticImportActive, bool hasBox, bool hasPriorShot);
// At least two bytes, starting FF D8.
[[nodiscard]] bool isJPEG(const QByteArray &bytes);
// The still when it is a JPEG and no preview stands in for it; otherwise nothing.
[[nodiscard]] std::optional<QByteArray> modelBytes(const std::optional<QByteArray> &still, bool fallback);
[[nodiscard]] QString failureNote(bool timedOut, bool hadBody);
// 0 <= mean < 8.
[[nodiscard]] bool previewFailed(double mean);
}
