#pragma once
#include <QAction>
#include <QMenu>
#include <QStringList>

// A menu's items as the user reads them, top to bottom; a separator reads "—".
inline QStringList menuTitles(const QMenu &menu)
{
    QStringList out;
    for (const QAction *a : menu.actions())
        out.append(a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}
