#pragma once
#include "TouchPad/PadCommand.h"
#include "TouchPad/PhoneTouchSample.h"

#include <QList>
#include <QString>
#include <optional>

// Scripted touch samples for named pad strokes, so the phone can rehearse its pad without a
// finger: "swipe-left", "swipe-right", "scroll", "cursor", "short-left", "mid-left", "tap",
// "tap-2", "double-tap", "seq-221", "seq-222", "hold", "hold-speak", "hold-cancel".
namespace PhonePadReplay {
// The samples of a replay, times counted from now; an unknown name gives none.
[[nodiscard]] QList<PhoneTouchSample> samples(const QString &name, double now);
// The holds rely on the hold timer and are fed at their real times.
[[nodiscard]] bool paced(const QString &name);
// Commands that need no samples: "view-zoom" and "view-pan".
[[nodiscard]] std::optional<PadCommand> direct(const QString &name);
}
