#pragma once
#include <QString>
#include <optional>

// The change log of the installed release, shown only when it really belongs to it.
namespace AppChangelog {
inline const QString missing = QStringLiteral("更新日志没有打进安装包。");
inline const QString fileName = QStringLiteral("CHANGELOG.md");

// Every U+FEFF removed.
[[nodiscard]] QString withoutByteOrderMarks(const QString &text);
// A "## <version>" heading (the version taken literally, then a word boundary), the product
// name, and both "[Mac]" and "[iOS]" entries.
[[nodiscard]] bool isCurrent(const QString &body, const QString &marketing);
// The app's copy when current, else the library's when current, else `missing`.
[[nodiscard]] QString resolve(const std::optional<QString> &mainBody, const std::optional<QString> &packageBody,
                              const QString &marketing);
// A file's text without byte order marks; absent when missing or unreadable.
[[nodiscard]] std::optional<QString> read(const QString &path);
// The app's copy lies in its installed data folder, the library's among its resources.
[[nodiscard]] QString mainPath();
[[nodiscard]] QString packagePath();
[[nodiscard]] QString text(const QString &mainPath, const QString &packagePath, const QString &marketing);
[[nodiscard]] QString text(); // for the running app
// The log as the version page shows it: the entry markers "[Mac]" and "[iOS]", which the file
// keeps, read "[电脑]" and "[手机]".
[[nodiscard]] QString shown(const QString &text);
}
