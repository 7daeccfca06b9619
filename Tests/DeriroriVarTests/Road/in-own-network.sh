#!/bin/sh
# Runs a test executable in a network of its own where only loopback is up, so that nothing it
# starts is reachable from elsewhere (the desk app listens on every address it has). Where no
# such network can be made the executable runs as it is, and the tests that need one skip.
if unshare --net -- ip link set lo up 2>/dev/null; then
    exec unshare --net -- /bin/sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
echo "in-own-network: no network namespace can be made here; running in the machine's network" >&2
exec "$@"
