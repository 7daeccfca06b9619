#pragma once
#include <QObject>

// Owns a QObject that may still be inside one of its own signals when its owner lets go
// (a coroutine resumed by a reply or a timer): it goes once the event loop is back.
struct LaterDeleter {
    void operator()(QObject *o) const { o->deleteLater(); }
};
