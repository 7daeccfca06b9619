#include "Shell/DeskMenuBar.h"

DeskMenuBar &DeskMenuBar::shared()
{
    static DeskMenuBar bar;
    return bar;
}

void DeskMenuBar::install() {}

void DeskMenuBar::remove() {}
