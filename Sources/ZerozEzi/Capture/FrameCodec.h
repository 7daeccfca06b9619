#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// The phone's video frames: "HV01", a big-endian 32-bit payload length, then one JPEG.
namespace FrameCodec {
inline constexpr QByteArrayView magic{"HV01", 4};
inline constexpr qsizetype headerSize = 8;
// Readers accept lengths 1 ..= maxPayload; anything else is a bad header.
inline constexpr quint32 maxPayload = 12'000'000;

// 0x01020304 -> 01 02 03 04.
[[nodiscard]] QByteArray be32(quint32 value);
// The phone side's writer; the length is not checked against maxPayload.
// "abc" -> "HV01" 00 00 00 03 "abc".
[[nodiscard]] QByteArray encode(QByteArrayView jpeg);
}
