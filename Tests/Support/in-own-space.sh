#!/bin/sh
# Runs a test executable in a process space of its own: whatever it starts and lets go (the adb
# server a desk's first look forks, a keyring daemon, a speech service) ends when the executable
# ends, also when ctest kills it at its timeout. This shell is the space's first process, so it
# also reaps what is let go while the test runs. Where no process space can be made the executable
# runs as it is.
isolation="--pid --fork --mount-proc --kill-child"
if unshare $isolation -- true 2>/dev/null; then
    exec unshare $isolation -- /bin/sh -c '"$@"; exit $?' sh "$@"
fi
echo "in-own-space: no process space can be made here; what the test lets go outlives it" >&2
exec "$@"
