/*
 * Lists the sidebar tabs and maps a requested tab number to the page and title shown; ids are not
 * list positions (id 4 sits at index 3), so titles are looked up by id.
 */
#include "SystemPageContract.h"

#include <algorithm>

namespace SystemPageContract {

const QList<Tab> &visibleTabs()
{
    // The voice and keyboard emoji carry the emoji variation selector U+FE0F.
    static const QList<Tab> tabs{
        {0, QStringLiteral("📺 画面"), QStringLiteral("display")},
        {1, QStringLiteral("🎙\uFE0F 语音和大模型"), QStringLiteral("voice")},
        {2, QStringLiteral("⌨\uFE0F 键盘"), QStringLiteral("keyboard")},
        {4, QStringLiteral("🧪 伴学实验室"), QStringLiteral("lab")},
        {5, QStringLiteral("📱 手机端安装"), QStringLiteral("phone")},
        {checkupTab, QStringLiteral("检测"), QStringLiteral("checkup")},
        {systemTab, QStringLiteral("系统"), QStringLiteral("system")},
    };
    return tabs;
}

int displayedTab(int requested)
{
    // 3 lies inside the clamp's range, so it has to be caught first; after that -2 gives 0 and 12
    // gives 8.
    if (requested == accountTab)
        return systemTab;
    return std::clamp(requested, 0, versionTab);
}

QString pageTitle(int tab)
{
    if (tab == accountTab)
        tab = systemTab;
    if (tab < 0)
        tab = 0;
    if (tab > systemTab)
        return QStringLiteral("版本");
    for (const Tab &t : visibleTabs()) {
        if (t.id == tab)
            return t.title;
    }
    // A fallback for an id without an entry; with the present list each id from 0 to 7 is found,
    // as 3 has become 7.
    return QStringLiteral("系统");
}

QStringList visibleTitles()
{
    QStringList out;
    for (const Tab &t : visibleTabs())
        out << t.title;
    return out;
}

} // namespace SystemPageContract
