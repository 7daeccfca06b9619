/*
 * Translates Qt key presses into the desk's numeric codes and from there into tokens. Both token
 * and isOpenChord ask deskKeyCode first and pass 0 on when it has no code, leaving the characters
 * to decide. The function-key and media-key tables stand apart and take a bare Qt key. Their
 * numbers belong to separate sets: 49 is Space in one, while media keys count from 0, so results
 * must not be mixed.
 */
#include "ShortcutKeys.h"

#include "Dialog/ImportImageRules.h"
#include "Dialog/ShortcutMap.h"

namespace ShortcutKeys {
namespace {

constexpr quint32 keysymAltL = 0xffe9;
constexpr quint32 keysymAltR = 0xffea;
constexpr quint32 keysymLevel3Shift = 0xfe03; // AltGr on most layouts
constexpr quint32 scanAltL = 64;
constexpr quint32 scanAltR = 108;
constexpr quint16 rightAltCode = 61;

bool isRightAlt(const KeyPress &press)
{
    if (press.key == Qt::Key_AltGr)
        return true;
    if (press.nativeVirtualKey == keysymAltR || press.nativeVirtualKey == keysymLevel3Shift)
        return true;
    // The scan code is the last evidence, and a left Alt keysym overrules it: scan code 108 with
    // that keysym counts as left.
    return press.nativeVirtualKey != keysymAltL && press.nativeScanCode == scanAltR;
}

bool isLeftAlt(const KeyPress &press)
{
    if (press.nativeVirtualKey == keysymAltL)
        return true;
    // Without a keysym the key code tells the sides apart.
    return press.nativeVirtualKey == 0 && press.nativeScanCode == scanAltL;
}

} // namespace

std::optional<quint16> deskKeyCode(const KeyPress &press)
{
    if (press.key == Qt::Key_Alt || press.key == Qt::Key_AltGr) {
        if (isRightAlt(press))
            return rightAltCode;
        if (isLeftAlt(press))
            return 58;
        // An Alt whose side can't be told gets no code, for instance when keysym and scan code are
        // both 0.
        return std::nullopt;
    }
    switch (press.key) {
    case Qt::Key_Return: return 36;
    case Qt::Key_Space: return 49;
    case Qt::Key_Escape: return 53;
    case Qt::Key_F1: return 122;
    case Qt::Key_F2: return 120;
    case Qt::Key_F3: return 99;
    case Qt::Key_F8: return 100;
    case Qt::Key_F11: return 103;
    case Qt::Key_O: return ImportImageRules::ansiOKeyCode;
    default: return std::nullopt;
    }
}

std::optional<quint16> functionKeyCode(int key)
{
    // Indexed by the distance from F1, so the entries must stay in key order: F9 is index 8 and
    // gives 101.
    static constexpr quint16 fKeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                        103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
    if (key >= Qt::Key_F1 && key <= Qt::Key_F20)
        return fKeys[key - Qt::Key_F1];
    switch (key) {
    case Qt::Key_Insert:
    case Qt::Key_Help: return 114;
    case Qt::Key_Home: return 115;
    case Qt::Key_PageUp: return 116;
    case Qt::Key_Delete: return 117;
    case Qt::Key_End: return 119;
    case Qt::Key_PageDown: return 121;
    default: return std::nullopt;
    }
}

std::optional<quint16> mediaKeyCode(int key)
{
    switch (key) {
    // 0 is a real result here, so callers must test whether the optional holds a value, not
    // whether the number is zero.
    case Qt::Key_VolumeUp: return 0;
    case Qt::Key_VolumeDown: return 1;
    case Qt::Key_VolumeMute: return 7;
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPause: return 16;
    case Qt::Key_MediaNext: return 17;
    case Qt::Key_MediaPrevious: return 18;
    case Qt::Key_AudioForward: return 19;
    case Qt::Key_AudioRewind: return 20;
    default: return std::nullopt;
    }
}

QString plainCharacters(const KeyPress &press)
{
    // Letters come from the key rather than the text, so Shift+O also gives "o".
    if (press.key >= Qt::Key_A && press.key <= Qt::Key_Z)
        return QString(QChar(u'a' + (press.key - Qt::Key_A)));
    for (QChar c : press.text)
        if (c.category() == QChar::Other_Control)
            return {};
    return press.text;
}

QString token(const KeyPress &press)
{
    const auto code = deskKeyCode(press);
    // Answered here because ShortcutMap::token has no case for this code and would fall back to
    // the characters.
    if (code == rightAltCode)
        return QStringLiteral("RightAlt");
    QString characters = press.text;
    // Printable text stays as typed, so Shift+B gives "B", while Ctrl+B carries a control
    // character and becomes "b".
    for (QChar c : characters)
        if (c.category() == QChar::Other_Control) {
            characters = plainCharacters(press);
            // The assignment replaced the string being looped over, so the loop must end at once.
            break;
        }
    return ShortcutMap::token(code.value_or(0), characters);
}

bool isOpenChord(const KeyPress &press, Qt::KeyboardModifiers modifiers)
{
    return ImportImageRules::isOpenChord(plainCharacters(press), deskKeyCode(press).value_or(0),
                                         modifiers.testFlag(Qt::MetaModifier), modifiers.testFlag(Qt::ControlModifier),
                                         modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::AltModifier));
}

} // namespace ShortcutKeys
