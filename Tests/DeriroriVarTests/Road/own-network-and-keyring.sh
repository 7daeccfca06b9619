#!/bin/sh
# The road in a network of its own, with a fresh keyring on a private bus: a key the desk keeps
# lands in a keyring that is thrown away afterwards, never in the user's own.
here=$(dirname "$0")
exec "$here/in-own-network.sh" "$here/../../Support/with-throwaway-keyring.sh" "$@"
