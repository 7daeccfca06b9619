/*
 * Collects how a pinch gesture goes, frame by frame, and condenses it into a CropqSnap. sample
 * sets the time origin at its first accepted call, follows the lowest ratios and first moments,
 * and adds trace rows at a limited rate; take converts all that into milliseconds from the origin
 * and clears it for the next gesture. lock() must be held wherever state() is used.
 */
#include "CropqSampler.h"

#include <algorithm>
#include <mutex>

namespace {

struct State {
    std::optional<double> t0;
    std::optional<double> bothAt;
    std::optional<double> lastRowAt;
    QList<CropqSample> rows;
    std::optional<double> formedAt;
    std::optional<double> minR;
    std::optional<double> minL;
};

std::mutex &lock()
{
    static std::mutex m;
    return m;
}

State &state()
{
    static State s;
    return s;
}

// A missing ratio leaves the minimum alone; the first present one sets it.
void lower(std::optional<double> &min, const std::optional<double> &ratio)
{
    if (ratio && (!min || *min > *ratio))
        min = ratio;
}

std::optional<double> rounded(const std::optional<double> &v)
{
    return v ? std::optional(CropqRound::thousandths(*v)) : std::nullopt;
}

// Never negative, even if the caller's clock steps back.
qint64 msSince(double from, double to)
{
    return std::max<qint64>(CropqRound::whole((to - from) * 1000.0), 0);
}

} // namespace

void CropqSampler::sample(double now, const QList<CropqHand> &hands, bool busy, bool hasDraft, bool enabled)
{
    if (!enabled)
        return;
    const auto pinchingCount = std::count_if(hands.cbegin(), hands.cend(), [](const CropqHand &h) { return h.pinching; });
    // Idle frames are ignored, so the origin is the first frame with a pinch, a busy flag or a
    // draft.
    if (pinchingCount == 0 && !busy && !hasDraft)
        return;

    const std::lock_guard guard(lock());
    State &s = state();
    if (!s.t0)
        s.t0 = now;
    QList<CropqHand> sorted = hands;
    std::stable_sort(sorted.begin(), sorted.end(), [](const CropqHand &a, const CropqHand &b) { return a.x < b.x; });
    // A lone hand counts as left wherever it is. Hands past the second add to pinchingCount but
    // are not recorded.
    const CropqHand *left = sorted.size() > 0 ? &sorted[0] : nullptr;
    const CropqHand *right = sorted.size() > 1 ? &sorted[1] : nullptr;
    if (left)
        lower(s.minL, left->ratio);
    if (right)
        lower(s.minR, right->ratio);
    if (hasDraft && !s.formedAt)
        s.formedAt = now;
    if (!s.bothAt && pinchingCount > 1)
        s.bothAt = now;
    // This comes after the minima and first moments, so frames between rows still count for those.
    // Calls at 10.00, 10.06 and 10.12 give rows for the first and the last.
    if (s.lastRowAt && now - *s.lastRowAt < 0.1)
        return;

    s.lastRowAt = now;
    CropqSample row;
    row.tMs = CropqRound::whole((now - *s.t0) * 1000.0);
    if (left) {
        row.ratioL = rounded(left->ratio);
        row.x1 = CropqRound::fraction(left->x);
        row.y1 = CropqRound::fraction(left->y);
    }
    if (right) {
        row.ratioR = rounded(right->ratio);
        row.x2 = CropqRound::fraction(right->x);
        row.y2 = CropqRound::fraction(right->y);
    }
    // At 200 rows one is removed from the front before the append. The origin stays, so the
    // remaining times keep their meaning.
    if (s.rows.size() >= maxRows)
        s.rows.remove(0, s.rows.size() - maxRows + 1);
    s.rows.append(row);
}

// Without any accepted sample the times are 0 and the trace is empty. A 0 for tFormedMs or tBothMs
// can also mean that it never happened.
CropqSnap CropqSampler::take(double now)
{
    const std::lock_guard guard(lock());
    State &s = state();
    CropqSnap snap;
    if (s.t0) {
        snap.tReleaseMs = msSince(*s.t0, now);
        snap.tFormedMs = s.formedAt ? msSince(*s.t0, *s.formedAt) : 0;
        snap.tBothMs = s.bothAt ? msSince(*s.t0, *s.bothAt) : 0;
    }
    snap.formedBy = s.formedAt ? QStringLiteral("firm_hold") : QStringLiteral("none");
    snap.minL = rounded(s.minL);
    snap.minR = rounded(s.minR);
    snap.trace = cap60(s.rows);
    s = State{};
    return snap;
}

void CropqSampler::reset()
{
    const std::lock_guard guard(lock());
    state() = State{};
}

QList<CropqSample> CropqSampler::cap60(const QList<CropqSample> &rows)
{
    const qsizetype n = rows.size();
    if (n <= snapRows)
        return rows;
    QList<CropqSample> out;
    out.reserve(snapRows);
    for (qsizetype k = 0; k < snapRows; ++k) {
        // With 200 rows, k = 1 gives 199 / 59 = 3.37, so row 3, and k = 59 gives row 199, the
        // last.
        const qint64 i = CropqRound::whole(double((n - 1) * k) / double(snapRows - 1));
        out.append(rows.at(std::clamp<qint64>(i, 0, n - 1)));
    }
    return out;
}
