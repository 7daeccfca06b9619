#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Start codes of an H.264 Annex B byte stream; units come back without their start codes.
namespace H264Annex {
struct Mark {
    qsizetype code = 0; // first byte of the start code
    qsizetype nal = 0;  // first byte after it: code + 3 or code + 4
    bool operator==(const Mark &) const = default;
};
// Every 00 00 01 and 00 00 00 01 with at least one byte after it, left to right from
// `from`; a four-byte code is one mark. 00 00 01 00 00 00 01 67 -> (0, 3), (3, 7).
[[nodiscard]] QList<Mark> marks(QByteArrayView bytes, qsizetype from = 0);
// The units between marks, empty ones left out; no marks: the whole input as one unit.
// 00 00 01 09 F0 -> [09 F0].
[[nodiscard]] QList<QByteArray> split(QByteArrayView bytes);
}
