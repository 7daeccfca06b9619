/*
 * Runs a session that photographs several pages, refuses near copies and decides when a still
 * picture should be shot. tickAuto only asks for a shot by returning ShootNow; the page is stored
 * when the caller hands the picture to addPage, which then locks automatic capture until tickAuto
 * sees the picture change. They share the stillness and countdown timers, which a stored page, an
 * undo or a movement clears. start must come first, because an inactive session takes no pages and
 * ignores ticks.
 */
#include "MultiPage/MultiShotState.h"

#include <cmath>

namespace {

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

}

void MultiShotState::start(const MultiShotGoal &newGoal, std::optional<int> newTargetPages, const QDateTime &now)
{
    cancel(); // clears the pages, flags, timers and fingerprints
    active = true;
    goal = newGoal;
    targetPages = newTargetPages;
    startedAt = now;
    lastAddedAt = now;
    statusHint = QStringLiteral("请摆好第1页，画面稳定 2 秒自动拍（或按 Enter 手动拍）");
}

// goal, targetPages, startedAt and lastAddedAt keep their old values, so start has to set them
// after calling this.
void MultiShotState::cancel()
{
    active = false;
    pages.clear();
    paused = false;
    autoLocked = false;
    stillSince.reset();
    countdownDeadline.reset();
    prevHash.reset();
    lastShotHash.reset();
    manualOverrideHash.reset();
    statusHint.clear();
}

MultiShotAddResult MultiShotState::addPage(const QByteArray &jpeg, const QByteArray &thumbnail, quint64 dhash, bool,
                                           const QDateTime &now)
{
    using namespace MultiShotRules;
    if (!active)
        return MultiShotAddResult::rejected(QStringLiteral("未在多页拍摄模式"));
    if (pages.size() >= maxPages) {
        paused = true;
        return MultiShotAddResult::rejected(QStringLiteral("最多连拍 ") + QString::number(maxPages)
                                            + QStringLiteral(" 张，说「批改」或按 G 开始"));
    }
    // Compares with every kept page, not just the last, so going back to an earlier one is refused
    // too. Ten differing bits still count as the same page, eleven do not.
    for (qsizetype k = 0; k < pages.size(); ++k) {
        if (hamming(pages.at(k).dhash, dhash) <= sameThreshold) {
            return MultiShotAddResult::rejected(QStringLiteral("这一面已经拍过（和第 ") + QString::number(k + 1)
                                                + QStringLiteral(" 张几乎一样），请翻到下一面再拍"));
        }
    }
    pages.append({QUuid::createUuid(), jpeg, thumbnail, dhash, now});
    lastAddedAt = now;
    lastShotHash = dhash;
    prevHash = dhash;
    stillSince.reset();
    countdownDeadline.reset();
    manualOverrideHash.reset();
    autoLocked = true;
    const int n = int(pages.size());
    if (!targetPages || n < *targetPages) {
        statusHint = QStringLiteral("已拍第 ") + QString::number(n)
            + QStringLiteral(" 张：翻页稳定 2 秒自动拍下一张，拍完按 G 开始");
    } else {
        statusHint = QStringLiteral("已拍 ") + QString::number(n) + QStringLiteral("/") + QString::number(*targetPages)
            + QStringLiteral(" 张：按 G 开始，也可按 Enter 继续加拍");
    }
    return MultiShotAddResult::added(n);
}

std::optional<int> MultiShotState::undo(std::optional<int> oneBasedPage, const QDateTime &now)
{
    if (pages.isEmpty())
        return std::nullopt;
    const int count = int(pages.size());
    const int removed = oneBasedPage.value_or(count);
    if (removed < 1 || removed > count)
        return std::nullopt;
    // Later pages move down one number: removing page 1 of 3 turns pages 2 and 3 into 1 and 2.
    pages.removeAt(removed - 1);
    stillSince.reset();
    countdownDeadline.reset();
    paused = false;
    // With no page left there is nothing to turn away from, so capture goes straight to waiting
    // for stillness.
    autoLocked = !pages.isEmpty();
    lastAddedAt = now;
    statusHint = pages.isEmpty()
        ? QStringLiteral("已撤回，当前 0 张，请重新拍第 1 张")
        : QStringLiteral("已撤回第 ") + QString::number(removed) + QStringLiteral(" 张，当前剩余 ")
            + QString::number(pages.size()) + QStringLiteral(" 张");
    return removed;
}

MultiShotTickAction MultiShotState::tickAuto(double meanDiff, quint64 dhash, const QDateTime &now)
{
    using namespace MultiShotRules;
    using Kind = MultiShotTickAction::Kind;
    if (!active)
        return MultiShotTickAction::of(Kind::None);
    if (pages.isEmpty() && secondsBetween(startedAt, now) >= autoStopEmptySec) {
        cancel();
        return MultiShotTickAction::of(Kind::EmptyTimeout);
    }
    if (paused)
        return MultiShotTickAction::of(Kind::None);
    if (pages.size() >= maxPages) {
        paused = true;
        countdownDeadline.reset();
        stillSince.reset();
        return MultiShotTickAction::of(Kind::None);
    }
    // Once the announced pages are in, only manual shots add more.
    if (targetPages && pages.size() >= *targetPages)
        return MultiShotTickAction::of(Kind::None);
    if (secondsBetween(lastAddedAt, now) < waitAfterShootSec)
        return MultiShotTickAction::of(Kind::None);
    // A difference of 22 or more unlocks at once; from 13.2 up to 22 at least 11 fingerprint bits
    // must also differ from the last shot, the first distance addPage would not refuse for that
    // page.
    if (autoLocked) {
        // A big change alone marks a turned page; a middling one needs the fingerprint to agree.
        const bool isNew = meanDiff >= newDiff
            || (meanDiff >= 0.6 * newDiff && (!lastShotHash || hamming(dhash, *lastShotHash) >= sameThreshold + 1));
        if (!isNew)
            return MultiShotTickAction::of(Kind::None);
        autoLocked = false;
        stillSince.reset();
        countdownDeadline.reset();
        prevHash = dhash;
        return MultiShotTickAction::of(Kind::None);
    }
    if (meanDiff > stillDiff) {
        stillSince.reset();
        countdownDeadline.reset();
        prevHash = dhash;
        return MultiShotTickAction::of(Kind::None);
    }
    // With a tick every 0.25 s, those at 0, 0.25 and 0.5 s of stillness only wait. The one at 0.75
    // s passes 0.7, sets the deadline to 2.75 s and shows 2; at 1.75 s it shows 1, and at 2.75 s
    // comes ShootNow.
    if (!stillSince)
        stillSince = now;
    if (secondsBetween(*stillSince, now) < stillWaitSec) {
        prevHash = dhash;
        return MultiShotTickAction::of(Kind::None);
    }
    if (!countdownDeadline)
        countdownDeadline = now.addMSecs(qRound64(countdownSec * 1000));
    const double remaining = secondsBetween(now, *countdownDeadline);
    if (remaining <= 0) {
        // Cleared so that, if no page gets added, another ShootNow takes the full wait again.
        countdownDeadline.reset();
        stillSince.reset();
        return MultiShotTickAction::of(Kind::ShootNow);
    }
    return MultiShotTickAction::countdown(std::max(1, int(std::ceil(remaining))));
}
