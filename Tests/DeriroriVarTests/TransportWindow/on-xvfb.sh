#!/usr/bin/env bash
# Runs a test executable on a private Xvfb screen of 1440 x 900 (VOZE_XVFB_SCREEN, as Xvfb
# writes it, for another) without a window manager, so that window frames are exactly what the
# desk asks for.
# The display is held by its socket alone (-nolock): a lock file names the server's process id,
# which other tests in process spaces of their own read as another process, or as none, and then
# give up their start or take the display.
set -uo pipefail
if ! command -v Xvfb >/dev/null; then
    echo "on-xvfb: Xvfb is not installed (scripts/setup installs xvfb)" >&2
    exit 1
fi
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${VOZE_XVFB_SCREEN:-1440x900x24}" -nolisten tcp -nolock 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
# A busy machine has held a server's start (its keymap compiled by a child) over 10 s.
for _ in $(seq 1 300); do
    [ -s "$dir/display" ] && break
    sleep 0.1
done
if [ ! -s "$dir/display" ]; then
    echo "on-xvfb: Xvfb did not start" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"
# Tests that stop the server for a moment (SIGSTOP) find it here.
export VOZE_XVFB_PID=$xvfb
export QT_QPA_PLATFORM=xcb
# The test home has no cache folder for Mesa.
export MESA_SHADER_CACHE_DISABLE=true
"$@"
