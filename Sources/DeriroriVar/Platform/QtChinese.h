#pragma once

class QCoreApplication;

// Qt's own texts in Chinese: the standard dialogs, their buttons and lists, and the text
// fields' context menus, from the translations the system's Qt ships.
namespace QtChinese {
// Loads them into the application once; false when the system has none to load.
bool install(QCoreApplication &app);
}
