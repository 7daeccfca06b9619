#pragma once
#include <QApplication>
#include <QFileDialog>

// Qt's own file panel of the desk while it is on screen, else nothing.
inline QFileDialog *deskPanel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        if (dialog && dialog->isVisible() && dialog->objectName() == u"DeskFilePanel")
            return dialog;
    }
    return nullptr;
}
