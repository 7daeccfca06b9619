#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// The settings window's tabs and the system page's layout, the same in every host.
namespace SystemPageContract {
struct Tab {
    int id = 0;
    QString title; // sidebar text
    QString key;   // element identifiers: "settings-tab-" + key
    bool operator==(const Tab &) const = default;
};

inline constexpr int accountTab = 3; // no tab of its own: shown as the system page
inline constexpr int checkupTab = 6;
inline constexpr int systemTab = 7;
inline constexpr int versionTab = 8; // no sidebar entry
inline constexpr int sectionSpacing = 14;
inline constexpr int rowSpacing = 10;
inline constexpr int buttonMinHeight = 36;

[[nodiscard]] const QList<Tab> &visibleTabs();
// 3 -> 7; otherwise clamped to 0…8.
[[nodiscard]] int displayedTab(int requested);
// 3 -> "系统", 8 and above -> "版本", negative -> the first tab's title.
[[nodiscard]] QString pageTitle(int tab);
[[nodiscard]] QStringList visibleTitles();
}
