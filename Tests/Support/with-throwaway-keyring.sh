#!/bin/sh
# Runs a command inside its own D-Bus session with a fresh gnome-keyring, unlocked with a
# throwaway password, in a temporary HOME. The user's own keyring and session bus are never seen;
# the daemon ends together with the private bus.
set -eu
if [ $# -eq 0 ]; then
    echo "usage: $0 command [args...]" >&2
    exit 2
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/voze-keyring.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/run" "$tmp/data" "$tmp/config" "$tmp/cache"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" \
    XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
export VOZE_THROWAWAY_KEYRING=1

# The daemon claims its bus name a moment after it forks; until then a client would start a
# second, locked daemon through bus activation, so wait for the name (at most 10 s).
dbus-run-session -- sh -c '
    printf "throwaway" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null || {
        echo "with-throwaway-keyring: gnome-keyring-daemon did not start" >&2; exit 1; }
    tries=0
    until dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply \
            /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets \
            2>/dev/null | grep -q "boolean true"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then
            echo "with-throwaway-keyring: the secret service never appeared" >&2; exit 1
        fi
        sleep 0.1
    done
    exec "$@"
' sh "$@"
