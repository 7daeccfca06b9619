#!/bin/sh
# Runs usbmuxd in the foreground with its socket and pid file in a folder of the caller's:
# the daemon has no option for its socket path, so inside a private mount namespace (made
# by unshare) the folder is mounted over /var/run.
# Usage: usbmuxd-in-folder.sh <folder> <usbmuxd>
set -e
mount --bind "$1" /var/run
exec "$2" --foreground
