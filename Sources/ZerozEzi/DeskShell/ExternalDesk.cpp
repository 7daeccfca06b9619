/*
 * Works out from the display setting and the screens' frames whether the second window opens and
 * where it goes, and words the notes about it. distinctCount folds mirrored frames into one and
 * gives the number placementNote expects, while extendFrame picks the target frame. The functions
 * keep no state and depend on their arguments alone.
 */
#include "ExternalDesk.h"

#include "Support/Text.h"

#include <QtGlobal>

#include <algorithm>

namespace ExternalDesk {

const QString policyNote = QStringLiteral(
    "自动：有第二块物理屏时开扩展窗；扩展：总是开（一块屏或硬件镜像时窗内仍显示实时画面）；镜像：只留主窗。"
    "这是电脑上的第二扇窗口，不是系统桌面镜像，不是 HDMI，不是 Combo，也不是 28288。");

bool showsSecondWindow(const QString &display, int screens)
{
    if (display == u"extended")
        return true;
    if (display == u"automatic")
        return screens > 1;
    return false;
}

// The limit is strict: a gap of 0.9 in one edge still matches, a gap of exactly 1 does not.
bool samePlace(const QRectF &a, const QRectF &b)
{
    return qAbs(a.x() - b.x()) < 1 && qAbs(a.y() - b.y()) < 1 && qAbs(a.width() - b.width()) < 1
        && qAbs(a.height() - b.height()) < 1;
}

int distinctCount(const QList<QRectF> &frames)
{
    QList<QRectF> kept;
    for (const QRectF &frame : frames) {
        // Compares with the kept frames only, not with folded ones. With x at 0, 0.6 and 1.2 and
        // all else equal, the second folds into the first and the third is kept, so the count is
        // 2.
        const bool seen = std::any_of(kept.cbegin(), kept.cend(), [&](const QRectF &k) { return samePlace(k, frame); });
        if (!seen)
            kept.append(frame);
    }
    return int(kept.size());
}

std::optional<QRectF> extendFrame(const QList<QRectF> &frames)
{
    // Starting at 1 means an empty list or a lone screen skips the loop, so first() is never
    // called on an empty list.
    for (qsizetype i = 1; i < frames.size(); ++i) {
        if (!samePlace(frames.first(), frames.at(i)))
            return frames.at(i);
    }
    return std::nullopt;
}

QString placementNote(const QString &display, int distinct)
{
    const bool two = distinct >= 2;
    if (display == u"extended") {
        return two ? QStringLiteral("扩展：已开第二窗。画面在第二块物理屏上。")
                   : QStringLiteral("扩展：已开第二窗。现在没有第二块物理屏，窗里仍是实时画面。");
    }
    return two ? QStringLiteral("自动：检测到第二块物理屏，扩展窗可开。")
               : QStringLiteral("自动：现在只有一块屏，不自动开扩展窗。");
}

namespace {

QString screenList(const QStringList &names)
{
    QStringList kept;
    for (const QString &name : names) {
        const QString t = Text::trimmed(name);
        if (!t.isEmpty() && !kept.contains(t))
            kept.append(t);
    }
    // Without a usable name the whole sentence is left out, so the callers' texts join without an
    // empty "当前屏：".
    if (kept.isEmpty())
        return {};
    return QStringLiteral("当前屏：") + kept.join(QStringLiteral("、")) + QStringLiteral("。");
}

} // namespace

QString onlyOneScreenLine(const QStringList &names)
{
    return QStringLiteral("只有一块屏。") + screenList(names) + QStringLiteral("接上第二块物理屏后再开扩展。");
}

QString mirroredCaption(const QStringList &names)
{
    return QStringLiteral("硬件仍是镜像。这一窗显示实时画面，不是第二块物理屏。") + screenList(names);
}

QString hardwareMirrorNote()
{
    return QStringLiteral("这块外接屏是硬件镜像，和内置屏是同一块画面。自动模式不开第二窗。"
                          "扩展屏模式只开一个软窗口，并写明这不是第二块物理屏。");
}

QString modeNote(const QString &display)
{
    if (display == u"extended") {
        return QStringLiteral("扩展：总是开第二窗。一块屏或硬件镜像时，第二窗仍显示实时画面，并写明这不是第二块物理屏。"
                              "这是电脑上的软窗口，不是 HDMI，不是 Combo，也不是 28288。");
    }
    if (display == u"mirror")
        return QStringLiteral("镜像：只留主窗，不是系统桌面镜像，也不是 HDMI、Combo 或 28288。");
    return QStringLiteral("自动：有第二块物理屏时开扩展窗，只有一块屏时不开。不是 HDMI，也不是 28288。");
}

} // namespace ExternalDesk
