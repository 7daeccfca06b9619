#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

// QtWebEngine for the desk's own pages (the boot page, lesson pages). The process is made
// ready for it before the application object exists; the engine itself starts only when a page
// view is first made. A view made in a process that was not made ready shows no page
// (QML: DeskWeb.ready).
class DeskWeb : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool ready READ ready CONSTANT)
public:
    using QObject::QObject;

    // Before the QGuiApplication: shares the OpenGL contexts the web views need and, for a
    // process running as root, which Chromium's sandbox refuses, turns the sandbox off.
    static void prepareProcess();
    [[nodiscard]] static bool ready();
};
