#include <QtQml/QQmlExtensionPlugin>

// The desk's QML module, linked in statically, for every view test of this folder.
Q_IMPORT_QML_PLUGIN(VozePlugin)
