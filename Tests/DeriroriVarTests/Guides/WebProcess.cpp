#include "Views/DeskWeb.h"

// The web views of these tests need the process made ready before the test main makes the
// application object, as the desk's own start does.
static const bool webReady = [] {
    DeskWeb::prepareProcess();
    return true;
}();
