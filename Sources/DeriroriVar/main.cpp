/*
 * Runs the desk, with its static QML plugin registered beforehand.
 */
#include "App/DeskApp.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VozePlugin)

int main(int argc, char *argv[])
{
    return DeskApp::run(argc, argv);
}
