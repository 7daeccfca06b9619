#!/bin/sh
# Runs a test executable in a network of its own where only loopback is up, so that nothing it
# starts is reachable from elsewhere (the desk app listens on every address it has). Where no
# such network can be made the executable runs as it is, and the tests that need one skip.
# A process space of its own too: whatever the test started and left running (the adb server a
# desk's first look starts, say) ends with it, also when ctest kills the run.
isolation="--net --pid --fork --mount-proc --kill-child"
if unshare $isolation -- true 2>/dev/null; then
    exec unshare $isolation -- /bin/sh -c 'ip link set lo up && "$@"' sh "$@"
fi
if unshare --net -- ip link set lo up 2>/dev/null; then
    exec unshare --net -- /bin/sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
echo "in-own-network: no network namespace can be made here; running in the machine's network" >&2
exec "$@"
