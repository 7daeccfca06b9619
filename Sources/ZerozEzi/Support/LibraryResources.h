#pragma once
#include <QString>

// The library's compiled-in files, under ":/ZerozEzi/". A static library's resources reach a
// program only when something names them, so every reader goes through here.
namespace LibraryResources {
// Registers them, once; safe from any thread.
void ensureLoaded();
// "Lessons/anim-speech.js" -> ":/ZerozEzi/Lessons/anim-speech.js", registered.
[[nodiscard]] QString path(const QString &name);
// The whole file read as UTF-8; empty when the build left it out.
[[nodiscard]] QString text(const QString &name);
}
