#pragma once
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

// When the desk opens its second, extended window, and the texts that explain it. Screens are
// counted by distinct frames: a hardware mirror sits at the same place and counts once.
// The display setting is "automatic", "extended" or "mirror"; anything else acts as "automatic"
// in the notes and opens no window.
namespace ExternalDesk {
// "extended" -> true; "automatic" -> true with more than one distinct screen; else false.
[[nodiscard]] bool showsSecondWindow(const QString &display, int screens);
// Each of x, y, width and height differs by less than 1 point.
[[nodiscard]] bool samePlace(const QRectF &a, const QRectF &b);
[[nodiscard]] int distinctCount(const QList<QRectF> &frames);
// The first frame is the main screen; the first later frame not at its place, if any.
[[nodiscard]] std::optional<QRectF> extendFrame(const QList<QRectF> &frames);
[[nodiscard]] QString placementNote(const QString &display, int distinct);
// "只有一块屏。当前屏：A、B。接上第二块物理屏后再开扩展。"
[[nodiscard]] QString onlyOneScreenLine(const QStringList &names);
[[nodiscard]] QString mirroredCaption(const QStringList &names);
[[nodiscard]] QString hardwareMirrorNote();
[[nodiscard]] QString modeNote(const QString &display);
extern const QString policyNote;
}
