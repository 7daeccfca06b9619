/*
 * Resolves a clarity ID in any spelling to stream numbers and labels. Most lookups go through
 * canonical and then the table in tierOf, so a new tier needs both a spelling there and a row
 * here. The display functions work on coarser rows, in which both 1080p tiers are one choice, and
 * applying turns a picked row back into an ID to store.
 */
#include "Capture/ClarityTier.h"

#include "Capture/PreviewFit.h"
#include "Support/Text.h"

namespace {

// The id is a reference, so a row must name a string that outlives the table, such as the header's
// constants.
struct Tier {
    const QString &id;
    int mbps;
    double quality;
    const char16_t *label;
    const char16_t *pickerLabel;
};

// By canonical ID; the 1080p8M row is also what unknown IDs get.
const Tier &tierOf(const QString &id)
{
    static const Tier tiers[] = {
        {ClarityTier::id1080p8M, 8, 0.72, u"1080P 稳帧 · 8M", u"1080P 稳帧 · 8M [推荐]"},
        {ClarityTier::id720p4M, 4, 0.70, u"720P · 4M", u"720P · 4M"},
        {ClarityTier::id1080p12M, 12, 0.82, u"1080P · 12M", u"1080P · 12M"},
        {ClarityTier::id4k, 12, 0.82, u"4K·1920", u"4K 极清 · 共享预览长边 1920"},
        {ClarityTier::id2k, 12, 0.82, u"2K·1920", u"2K 超清 · 共享预览长边 1920"},
    };
    const QString c = ClarityTier::canonical(id);
    for (const Tier &tier : tiers) {
        if (tier.id == c)
            return tier;
    }
    return tiers[0];
}

}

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
    // A bare "1080p" means the 12M tier, not the 8M default.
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
    return tierOf(id).mbps;
}

int suggestedFps(const QString &)
{
    return 30;
}

int longEdge(const QString &id)
{
    // Canonical first, so PreviewFit gets one of the five known IDs.
    return PreviewFit::longSide(canonical(id));
}

double jpegQuality(const QString &id)
{
    return tierOf(id).quality;
}

QString pickerLabel(const QString &id)
{
    return QString::fromUtf16(tierOf(id).pickerLabel);
}

QString label(const QString &id)
{
    // Older settings stored these exact spellings; their labels stay as they were shown then.
    if (id == u"720p")
        return QStringLiteral("720p·4M档");
    if (id == u"1080p")
        return QStringLiteral("1080p清晰·12M档");
    return QString::fromUtf16(tierOf(id).label);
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
    // Going through the row gives "1080p8M" and "1080p12M" the same text.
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
    // Returned as stored, so reselecting the visible row loses neither the bitrate nor the old
    // spelling.
    if (picked == displayRow(stored))
        return stored;
    if (picked == u"720p")
        return QStringLiteral("720p");
    // The row name itself would be read back as 12M, so ("1080p", "4k") gives "1080p8M".
    if (picked == u"1080p")
        return id1080p8M;
    return picked;
}

}
