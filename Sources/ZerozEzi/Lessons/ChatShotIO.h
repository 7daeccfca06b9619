#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

// Width and height of an SVG or of the space it is shown in.
struct ShotSize {
    double width = 0;
    double height = 0;
    bool operator==(const ShotSize &) const = default;
};

// Texts, limits and sizes of the full-size picture viewer over the desk.
namespace ChatShotIO {
enum class Kind { Jpeg, Png, Other };

inline constexpr double zoomMin = 0.5;
inline constexpr double zoomMax = 3;
inline constexpr double zoomStep = 0.25;
inline constexpr double listeningMicLeadingInset = 16;
inline constexpr double svgFallbackAspect = 0.62; // height / width when the size is unreadable
inline constexpr double svgMinWidth = 160;
inline constexpr double svgMinHeight = 72;
inline constexpr double svgMaxHeight = 8000;
inline const QString pageFill = QStringLiteral("#0D1117");

inline const QString thumbHelp = QStringLiteral("点击放大，右键保存原图");
inline const QString thumbLabel = QStringLiteral("题框截图，点击放大");
inline const QString diagramHelp = QStringLiteral("点击放大");
inline const QString diagramLabel = QStringLiteral("图示，点击放大");
inline const QString menuActual = QStringLiteral("100% 查看");
inline const QString menuFit = QStringLiteral("适应画面");
inline const QString actualTitle = QStringLiteral("100%");
inline const QString fitTitle = QStringLiteral("适应画面");
inline const QString saveTitle = QStringLiteral("保存原图");
inline const QString actualHelp = QStringLiteral("按屏幕物理像素 1:1 显示，不再放大或缩小");
inline const QString saveHelp = QStringLiteral("保存送给模型的那张图，不重新压缩");
inline const QString svgHint = QStringLiteral("滚动查看，点击图片关闭");
inline const QString zoomOutTitle = QStringLiteral("缩小");
inline const QString zoomInTitle = QStringLiteral("放大");
inline const QString zoomResetTitle = QStringLiteral("100%");
inline const QString pageDeckHint = QStringLiteral("整页 · 无滚动 · PPT 翻页");
inline const QString closeHint = QStringLiteral("右键保存原图，点击图片关闭");
inline const QString actualMode = QStringLiteral("100% 一比一");
inline const QString fitMode = QStringLiteral("适应画面");
inline const QString savedPrefix = QStringLiteral("已保存原图");
inline const QString cancelLine = QStringLiteral("已取消，没有保存原图");
inline const QString writeFailedLine = QStringLiteral("原图没有写到磁盘");
inline const QString emptyLine = QStringLiteral("没有可保存的原图");

// Not finite -> 1, then within 0.5...3.
[[nodiscard]] double clampZoom(double zoom);
// One step in direction dir (-1 or +1): 2.75 up -> 3, 0.6 down -> 0.5.
[[nodiscard]] double bumpZoom(double zoom, int dir);
// The viewer's width beside the open drawer: desk 1000, drawer open at offset 0 -> 572.
// The microphone inset is taken but does not shrink the span.
[[nodiscard]] double shotSpanWidth(double deskWidth, bool chatOpen, double chatOffsetX, double micLeadingInset);
[[nodiscard]] Kind kind(const QByteArray &data);
// JPEG and PNG bytes as they were sent to the model; nullopt for anything else.
[[nodiscard]] std::optional<QByteArray> rawPayload(const std::optional<QByteArray> &data);
// "zu题目-20260301-080509.jpg"; PNG and other data get ".png" (other data is saved re-encoded).
[[nodiscard]] QString defaultName(Kind kind, const QDateTime &date, const QTimeZone &timeZone);
// "640×480    适应画面    右键保存原图，点击图片关闭"
[[nodiscard]] QString meta(int width, int height, bool actual);
// From width and height, else the viewBox; nullopt when neither is usable.
[[nodiscard]] std::optional<ShotSize> svgSize(const QString &svg);
[[nodiscard]] ShotSize svgPageSize(const QString &svg, double width, double zoom);
[[nodiscard]] ShotSize svgFittedSize(const QString &svg, double availWidth, double availHeight, double zoom);
}
