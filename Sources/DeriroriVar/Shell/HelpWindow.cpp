/*
 * Hands out one process-wide object, built on the first shared() call.
 */
#include "Shell/HelpWindow.h"

HelpWindow &HelpWindow::shared()
{
    static HelpWindow window;
    return window;
}

void HelpWindow::open(const QString &) {}
