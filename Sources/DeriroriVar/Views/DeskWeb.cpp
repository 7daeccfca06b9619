/*
 * Prepares the web engine once per process and remembers it in a flag that ready() reports.
 */
#include "Views/DeskWeb.h"

#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <unistd.h>

namespace {
bool s_ready = false;
}

void DeskWeb::prepareProcess()
{
    if (s_ready)
        return;
    // A non-empty value already in the environment is kept.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QtWebEngineQuick::initialize();
    s_ready = true;
}

bool DeskWeb::ready()
{
    return s_ready;
}
