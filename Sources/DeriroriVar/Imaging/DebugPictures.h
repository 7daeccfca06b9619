#pragma once
#include <QByteArray>
#include <QString>

// Copies of pictures the desk worked with ("zizivizo-last-crop.jpg" …), kept for diagnosing
// it afterwards. Off unless ZIZIVIZO_DEBUG_PICTURES is "1"; then written whole, 0600, into the
// per-user trace folder beside the status trace. Any thread.
namespace DebugPictures {
[[nodiscard]] bool enabled();
// "<trace folder>/<name>", or empty when there is no safe folder.
[[nodiscard]] QString path(const QString &name);
// Nothing when off; a failed write is ignored.
void write(const QString &name, const QByteArray &bytes);
}
