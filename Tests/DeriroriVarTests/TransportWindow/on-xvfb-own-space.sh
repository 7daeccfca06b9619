#!/bin/sh
# On a private Xvfb screen (on-xvfb.sh) in a network and process space of its own
# (in-own-network.sh): whatever a desk under test starts and leaves running (the adb server of
# its first look, say) ends with the test, also when ctest kills the run.
here=$(dirname "$0")
exec "$here/../Road/in-own-network.sh" "$here/on-xvfb.sh" "$@"
