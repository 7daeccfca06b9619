/*
 * Maps the desk's state to one sentence and reads nothing but that state. The tests are a chain of
 * early returns, so moving one changes which hint hides another.
 */
#include "HintBook.h"

#include "Support/Text.h"

namespace HintBook {

QString line(const DeskState &s)
{
    if (s.listening)
        return QStringLiteral("按住快捷键接着说，松开就发送。");
    // A notice of blanks alone counts as none and lets the later states speak.
    if (const QString notice = Text::trimmed(s.gradeNotice); !notice.isEmpty())
        return notice;
    if (s.watching) {
        // Below 1 the wording carries no number, so a count of zero is not shown.
        if (s.misTouchCount < 1)
            return QStringLiteral("记误触中。照常打字，系统记下误开的动作，不真正打开问答");
        return QStringLiteral("记误触中，已记 ") + QString::number(s.misTouchCount)
            + QStringLiteral(" 次。关按钮后仍可拉回 VornFires");
    }
    if (s.draft)
        return QStringLiteral("两手已捏合。松开就发送这道题。要说话，按住空格左边的键。");
    if (s.solving || s.solveQueued)
        return QStringLiteral("正在看这道题。想插话，按住空格左边的键 说。");
    if (s.speaking)
        return QStringLiteral("正在读。按 Esc 或 R 停播，或按住空格左边的键 说。");
    if (s.chatOpen)
        return QStringLiteral("问答开着。Esc、点空白或 ✕ 关上。按住空格左边的键说话。");
    if (s.drawing)
        return QStringLiteral("先双手捏合出框。松开发送截图。按住空格左边的键说话。");
    if (s.autoCut)
        return QStringLiteral("绿框已开。按住空格左边的键说话，或点问答。");
    return QStringLiteral("绿框关着。两手捏对角画框，松开就发送。按住空格左边的键说话。");
}

} // namespace HintBook
