#pragma once
#include <QString>
#include <Qt>
#include <optional>

// Qt key events in the desk's key vocabulary: the stored tokens and chords were made with
// another platform's virtual key codes, so named keys are mapped to those codes first.
namespace ShortcutKeys {
struct KeyPress {
    int key = 0;                  // Qt::Key
    quint32 nativeVirtualKey = 0; // the X11/xkb keysym where the platform gives one
    quint32 nativeScanCode = 0;   // the xkb key code (evdev + 8)
    QString text;                 // as the event carries it, modifiers applied
    bool operator==(const KeyPress &) const = default;
};
// The desk code of the named keys (Return 36, Space 49, Escape 53, left Alt 58, right Alt 61,
// F1 122, F2 120, F3 99, F8 100, F11 103, O 31); nothing for the others.
[[nodiscard]] std::optional<quint16> deskKeyCode(const KeyPress &press);
// The desk code of the function and editing keys the clip marker traces: F1 … F20 (F9 is 101),
// Insert (as Help, 114), Home 115, Page Up 116, Delete 117, End 119, Page Down 121.
[[nodiscard]] std::optional<quint16> functionKeyCode(int key);
// The desk number of a media key: sound up 0, sound down 1, mute 7, play 16, next track 17,
// previous track 18, fast forward 19, rewind 20; nothing for any other key.
[[nodiscard]] std::optional<quint16> mediaKeyCode(int key);
// The characters of the key itself: Ctrl+O gives "o" rather than a control character.
[[nodiscard]] QString plainCharacters(const KeyPress &press);
// "LeftAlt", "RightAlt", "Space", "F8", "b" ...; "" for a key that produced nothing.
[[nodiscard]] QString token(const KeyPress &press);
// Command is the Super (Meta) key, Control the Ctrl key, Option the Alt key.
[[nodiscard]] bool isOpenChord(const KeyPress &press, Qt::KeyboardModifiers modifiers);
}
