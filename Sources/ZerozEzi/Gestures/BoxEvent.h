#pragma once
#include <QRectF>

// What a gesture engine reports for a question box, in normalised picture coordinates.
struct BoxEvent {
    enum class Kind {
        Draft,  // shown while being framed, not yet taken
        Commit, // taken: the caller adds it and may ask about it
        Cancel, // abandoned: the caller drops the draft
    };
    Kind kind = Kind::Cancel;
    QRectF rect; // empty for a cancel

    [[nodiscard]] static BoxEvent draft(const QRectF &rect) { return {Kind::Draft, rect}; }
    [[nodiscard]] static BoxEvent commit(const QRectF &rect) { return {Kind::Commit, rect}; }
    [[nodiscard]] static BoxEvent cancel() { return {Kind::Cancel, {}}; }

    // A cancel carries no rectangle, so two cancels are always equal.
    bool operator==(const BoxEvent &other) const
    {
        return kind == other.kind && (kind == Kind::Cancel || rect == other.rect);
    }
};
