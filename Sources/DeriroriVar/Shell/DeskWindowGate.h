#pragma once
#include <QList>

class QWindow;

// Keeps one main desk window: a restored or reopened second one is closed. The phone-board
// window and every other window are left alone. Main thread.
namespace DeskWindowGate {

// The application's windows, with the focused one kept.
void closeDuplicateDeskWindows();
// Among the visible windows whose title names the main desk, keeps the key one (else the
// first) and closes the others in order, tracing each.
void closeDuplicateDeskWindows(const QList<QWindow *> &windows, const QWindow *key);

}
