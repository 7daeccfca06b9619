#pragma once
#include <QObject>

// The desk's tray item: whether the phone is up, a click that brings the desk window back, and
// a menu to open the desk or quit. Main thread.
class DeskMenuBar : public QObject {
    Q_OBJECT
public:
    static DeskMenuBar &shared();

    // Puts the item in the tray and starts its refresh; does nothing when it is there.
    void install();
    // Stops the refresh and takes the item out of the tray.
    void remove();
};
