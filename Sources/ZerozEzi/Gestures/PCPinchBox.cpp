/*
 * Runs each picture through hand sorting, feature extraction and the box machine, then folds the
 * machine's events into at most one box event. follow() reads the events and keeps m_drafting,
 * which shown() then uses to decide whether a box is still on screen. Recording to the clip sink
 * happens along the way and changes no result.
 */
#include "Gestures/PCPinchBox.h"

#include "Gestures/GestureClipSink.h"
#include "Support/Epoch.h"

PCPinchBox::PCPinchBox(const GestureRules &rules)
    : m_machine(rules), m_features(rules, GestureRules::detectorModel)
{
}

std::optional<BoxEvent> PCPinchBox::step(const QList<Hand21> &hands, double now)
{
    // Cleared for each picture, so a drop is visible only until the next step.
    m_lastDrop.reset();
    // The clip sink gets times counted from 1970, while the features and the machine keep using
    // now.
    const double t1970 = now + double(Epoch::unixOf2001);

    QList<GestureClipHandRow> rows;
    const QList<PCHand> pcHands = features(trackedLeftToRight(hands), now, m_clips ? &rows : nullptr);
    m_lastPinchRatios.clear();
    for (const PCHand &h : pcHands) {
        if (h.isPinching)
            m_lastPinchRatios.append(h.pinchRatio);
    }

    // Copied before the machine steps, so noteBlock() can tell a new refusal from one already
    // recorded.
    const PCBoxReason reasonBefore = m_machine.lastReason();
    const QList<PCBoxEvent> events = m_machine.step(pcHands, now);
    // Added ahead of follow(), so the picture is in the sink before the events it caused.
    if (m_clips)
        m_clips->add(t1970, rows, PCBoxMachine::toString(m_machine.phase()), m_machine.status());

    const Outcome outcome = follow(events, t1970);
    // A commit ends the step here; follow() has already turned m_drafting off.
    if (outcome.commit)
        return outcome.commit;
    noteBlock(reasonBefore, t1970);
    return shown(outcome);
}

QList<PCHand> PCPinchBox::features(const QList<Hand21> &sorted, double now, QList<GestureClipHandRow> *rows)
{
    QList<PCHand> out;
    // Each hand's pinch latch and speed are kept under its key, which follows the hand from
    // picture to picture rather than the side the detector calls it.
    const QList<QString> keys = m_keys.keys(sorted);
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const Hand21 &hand = sorted.at(i);
        const auto points = PCHandFeatures::points(hand);
        // A hand lacking a needed joint is left out of the features and the clip rows, though its
        // key was already assigned above. That is why keys are looked up by i and not by the size
        // of out.
        if (!points)
            continue;
        const QString &key = keys.at(i);
        const auto pc = m_features.hand(key, *points, now);
        if (pc)
            out.append(*pc);
        if (rows)
            rows->append({key, *points, PCHandFeatures::confidences(hand), pc});
    }
    return out;
}

PCPinchBox::Outcome PCPinchBox::follow(const QList<PCBoxEvent> &events, double t1970)
{
    Outcome outcome;
    for (const PCBoxEvent &e : events) {
        switch (e.kind) {
        case PCBoxEvent::Kind::Preview:
            break;
        case PCBoxEvent::Kind::Draft:
            m_drafting = true;
            // A later draft in the same picture overwrites the earlier rectangle.
            if (e.rect) {
                outcome.hasPending = true;
                outcome.pending = e.rect->toRectF();
            }
            // Only a draft that carries a source is recorded as a start.
            if (!e.source.isEmpty() && m_clips)
                m_clips->event(QStringLiteral("start"), t1970, e.source, std::nullopt, {});
            break;
        case PCBoxEvent::Kind::Commit:
            m_drafting = false;
            if (e.rect) {
                if (m_clips)
                    m_clips->event(QStringLiteral("send"), t1970, QString(), e.rect->toRectF(), {{"source", e.source}});
                outcome.commit = BoxEvent::commit(e.rect->toRectF());
                // Events after a commit with a rectangle are not looked at.
                return outcome;
            }
            break;
        case PCBoxEvent::Kind::Cancel:
        case PCBoxEvent::Kind::Clear:
            // Tested before the flag is cleared: a clear with no draft running is not a drop and
            // leaves m_lastDrop unset.
            if (m_drafting) {
                m_lastDrop = BoxDropNote::ReleasedUnformed;
                if (m_clips)
                    m_clips->event(QStringLiteral("drop"), t1970, m_machine.lastReason().toString(), std::nullopt, {});
            }
            m_drafting = false;
            outcome.hasPending = false;
            break;
        }
    }
    return outcome;
}

void PCPinchBox::noteBlock(const PCBoxReason &before, double t1970)
{
    // A start the machine newly refused while idle; waiting for the pinch and the pause after
    // a send are not refusals.
    const PCBoxReason reason = m_machine.lastReason();
    // Reasons compare by their text, so 3.41 s and 3.44 s apart both read 3.4 and make one block
    // entry, not two.
    if (m_clips && reason != before && m_machine.phase() == PCBoxMachine::Phase::Idle && !reason.isEmpty()
        && reason.kind != PCBoxReason::Kind::NotBothPinched && reason.kind != PCBoxReason::Kind::Sent)
        m_clips->event(QStringLiteral("block"), t1970, reason.toString(), std::nullopt, {});
}

std::optional<BoxEvent> PCPinchBox::shown(const Outcome &outcome)
{
    // Every picture of an expansion shows the box, also those without a draft event.
    const bool expanding = m_machine.phase() == PCBoxMachine::Phase::Expanding;
    std::optional<BoxEvent> result;
    if (outcome.hasPending)
        result = BoxEvent::draft(outcome.pending);
    else if (expanding && m_drafting && m_machine.lastDraftRect())
        result = BoxEvent::draft(m_machine.lastDraftRect()->toRectF());
    // Done after the result is chosen, because the branch above still needs the flag. From here
    // hasDraft() is false unless the machine is expanding.
    if (!expanding)
        m_drafting = false;
    return result;
}
