/*
 * Hands the arguments to the launcher and returns its result.
 */
#include "Shell/LauncherEntry.h"

int main(int argc, char *argv[])
{
    return LauncherEntry::run(argc, argv);
}
