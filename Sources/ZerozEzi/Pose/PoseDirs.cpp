/*
 * Converts a PoseDir to its raw word and back; fromString compares with toString's words, so
 * "Left" is refused and a new direction needs an entry in both.
 */
#include "Pose/PoseDirs.h"

QString PoseDirs::toString(PoseDir dir)
{
    switch (dir) {
    case PoseDir::Up: return QStringLiteral("up");
    case PoseDir::Down: return QStringLiteral("down");
    case PoseDir::Left: return QStringLiteral("left");
    case PoseDir::Right: return QStringLiteral("right");
    }
    return {};
}

std::optional<PoseDir> PoseDirs::fromString(const QString &raw)
{
    for (PoseDir dir : {PoseDir::Up, PoseDir::Down, PoseDir::Left, PoseDir::Right}) {
        if (toString(dir) == raw)
            return dir;
    }
    return std::nullopt;
}
