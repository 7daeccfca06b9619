#pragma once
#include <QByteArray>

// The guides' done-markers read alike: an object whose "done" is true (or the number 1).
namespace GuideMarker {
[[nodiscard]] bool saysDone(const QByteArray &json);
}
