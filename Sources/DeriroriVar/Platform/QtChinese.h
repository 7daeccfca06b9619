#pragma once
#include <QString>

class QCoreApplication;
class QFileDialog;
class QFileInfo;

// Qt's own texts in Chinese: the standard dialogs, their buttons and lists, and the text
// fields' context menus, from the translations the system's Qt ships.
namespace QtChinese {
// Loads them into the application once; false when the system has none to load.
bool install(QCoreApplication &app);
// Qt's own file panel reads Chinese whatever the system's locale: its type and date columns,
// which Qt words from the system locale and the file type database, are worded here.
void dress(QFileDialog &panel);
// The type column's words: "文件夹", "PNG 图像" for "a.png", "PDF 文件", "文件" without a suffix.
[[nodiscard]] QString typeName(const QFileInfo &file);
}
