#include "Capture/ClarityTier.h"

#include "Capture/PreviewFit.h"
#include "Support/Text.h"

namespace ClarityTier {

QString workDefaultID()
{
    return id1080p8M;
}

QString canonical(const QString &id)
{
    const QString key = Text::trimmed(id).toLower();
    if (key == u"720p4m" || key == u"720p" || key == u"720")
        return id720p4M;
    if (key == u"1080p12m" || key == u"1080p" || key == u"1080")
        return id1080p12M;
    if (key == u"4k")
        return id4k;
    if (key == u"2k")
        return id2k;
    return id1080p8M;
}

QString next(const QString &id)
{
    const QString c = canonical(id);
    if (c == id1080p8M)
        return id1080p12M;
    if (c == id1080p12M)
        return id720p4M;
    return id1080p8M;
}

int targetBitrateMbps(const QString &id)
{
    const QString c = canonical(id);
    return c == id720p4M ? 4 : c == id1080p8M ? 8 : 12;
}

int suggestedFps(const QString &)
{
    return 30;
}

int longEdge(const QString &id)
{
    return PreviewFit::longSide(canonical(id));
}

double jpegQuality(const QString &id)
{
    const QString c = canonical(id);
    return c == id720p4M ? 0.70 : c == id1080p8M ? 0.72 : 0.82;
}

QString pickerLabel(const QString &id)
{
    const QString c = canonical(id);
    if (c == id720p4M)
        return QStringLiteral("720P · 4M");
    if (c == id1080p12M)
        return QStringLiteral("1080P · 12M");
    if (c == id4k)
        return QStringLiteral("4K 极清 · 共享预览长边 1920");
    if (c == id2k)
        return QStringLiteral("2K 超清 · 共享预览长边 1920");
    return QStringLiteral("1080P 稳帧 · 8M [推荐]");
}

QString label(const QString &id)
{
    // Older settings stored these spellings; their labels stay as they were shown then.
    if (id == u"4k")
        return QStringLiteral("4K·1920");
    if (id == u"2k")
        return QStringLiteral("2K·1920");
    if (id == u"720p")
        return QStringLiteral("720p·4M档");
    if (id == u"1080p")
        return QStringLiteral("1080p清晰·12M档");
    const QString c = canonical(id);
    if (c == id720p4M)
        return QStringLiteral("720P · 4M");
    if (c == id1080p12M)
        return QStringLiteral("1080P · 12M");
    if (c == id4k)
        return QStringLiteral("4K·1920");
    if (c == id2k)
        return QStringLiteral("2K·1920");
    return QStringLiteral("1080P 稳帧 · 8M");
}

QString displayRow(const QString &id)
{
    const QString c = canonical(id);
    if (c == id4k || c == id2k)
        return c;
    return c == id720p4M ? QStringLiteral("720p") : QStringLiteral("1080p");
}

QString displayLabel(const QString &id)
{
    const QString row = displayRow(id);
    if (row == u"4k")
        return QStringLiteral("4K 极清 · 共享预览长边 1920");
    if (row == u"2k")
        return QStringLiteral("2K 超清 · 共享预览长边 1920");
    if (row == u"720p")
        return QStringLiteral("720P 标清 · 长边 1280");
    return QStringLiteral("1080P 全高清 [推荐] · 长边 1920");
}

QString applying(const QString &row, const QString &stored)
{
    const QString picked = displayRow(row);
    if (picked == displayRow(stored))
        return stored;
    if (picked == u"720p")
        return QStringLiteral("720p");
    if (picked == u"1080p")
        return id1080p8M;
    return picked;
}

}
