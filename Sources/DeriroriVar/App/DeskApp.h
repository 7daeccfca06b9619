#pragma once

// The desk app's start: the application object, the status trace line, the services, the
// session and the main window.
namespace DeskApp {
int run(int argc, char *argv[]);
}
