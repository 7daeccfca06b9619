#pragma once
#include "Rating/CropqTag.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// Rounding as the crop-quality record uses it: halves away from zero.
namespace CropqRound {
[[nodiscard]] qint64 whole(double v);
[[nodiscard]] double thousandths(double v); // to three decimals
// A place or size in the picture: within 0 to 1 (0 when negative or not a number), three decimals.
[[nodiscard]] double fraction(double v);
}

// One row of the gesture trace. "Left"/"right" are the hands with the smaller/larger x.
struct CropqSample {
    qint64 tMs = 0;
    std::optional<double> ratioL;
    std::optional<double> ratioR;
    double x1 = 0, y1 = 0;
    double x2 = 0, y2 = 0;
    bool operator==(const CropqSample &) const = default;
};

// How the gesture that held or dropped a box went.
struct CropqSnap {
    qint64 tBothMs = 0;
    qint64 tFormedMs = 0;
    qint64 tReleaseMs = 0;
    QString formedBy = QStringLiteral("none");
    std::optional<double> minL;
    std::optional<double> minR;
    QList<CropqSample> trace; // at most 60 rows, oldest first
    bool operator==(const CropqSnap &) const = default;

    [[nodiscard]] static CropqSnap empty() { return {}; }
};

// The box as fractions of the picture.
struct CropqRect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const CropqRect &) const = default;
};

struct CropqContext {
    QString deviceModel;
    QString appVersion;
    QString mode;        // "pc_master" or "phone_master"
    QString algoVersion; // "mac-" + marketing version
    QMap<QString, double> params;
    int rotation = 0;
    QString source;      // "live" or "still"
    int frameW = 0, frameH = 0;
    bool operator==(const CropqContext &) const = default;
};

// One event while the recorder holds it, and its "cropq.v1" line.
struct OpenBox {
    int gen = 0; // not written
    QString eventId;
    QString kind; // "box_sent", "box_dropped", "ocr_rejected"
    CropqSnap snap;
    std::optional<CropqRect> box;
    CropqContext ctx;
    std::optional<QString> dropReason;
    CropqLLM llm;
    QString model;
    QDateTime ts;
    std::optional<qint64> clearedMs;
    std::optional<qint64> reboxMs;
    qint64 ocrChars = 0;
    double ocrConf = 0;
    int ocrDir = 0;
    QString ocrGate;

    // Longest line the event file takes, without its line feed.
    static constexpr qsizetype maxLineBytes = 4095;

    // Compact one-line JSON, keys sorted at every depth, "/" as "\/", absent values as null.
    [[nodiscard]] QByteArray encode(const QList<CropqSample> &trace, const QString &installId) const;
    // The line for the event file: the newest trace rows go first while it is too long;
    // nullopt when it does not fit even without any.
    [[nodiscard]] std::optional<QString> jsonLine(const QString &installId) const;
};
