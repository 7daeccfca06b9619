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

QString plainCharacters(const KeyPress &press)
{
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
    if (code == rightAltCode)
        return QStringLiteral("RightAlt");
    QString characters = press.text;
    for (QChar c : characters)
        if (c.category() == QChar::Other_Control) {
            characters = plainCharacters(press);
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
