#!/usr/bin/env bash
# Installs the OpenAI-compatible mock server that the model client tests start on loopback: the
# pinned package and its whole locked tree (npm checks every package against the lock's
# digest), kept in a cache outside the work tree. A cache made from this same lock is reused.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
version="0.1.29"
cache="${VOZE_TOOLS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/voze-tools}"
target="$cache/mock-llm-$version"
stamp=$(cat "$here/package.json" "$here/package-lock.json" "${BASH_SOURCE[0]}" | sha256sum | cut -d' ' -f1)

if [ "$(cat "$target/stamp" 2>/dev/null)" = "$stamp" ]; then
    exit 0
fi
if ! command -v npm >/dev/null; then
    echo "mockllm: npm (with Node.js) is needed to install the mock model server" >&2
    exit 1
fi
mkdir -p "$cache"
fresh=$(mktemp -d "$cache/.mock-llm.XXXXXX")
trap 'rm -rf "$fresh"' EXIT
cp "$here/package.json" "$here/package-lock.json" "$fresh/"
echo "mockllm: installing @dwmkerr/mock-llm@$version"
# No install scripts: nothing of the tree needs one, and none should run as root at set-up.
(cd "$fresh" && npm ci --omit=dev --ignore-scripts --no-audit --no-fund --silent)
test -f "$fresh/node_modules/@dwmkerr/mock-llm/dist/main.js"
echo "$stamp" > "$fresh/stamp"
rm -rf "$target.old"
[ -d "$target" ] && mv "$target" "$target.old"
mv "$fresh" "$target"
rm -rf "$target.old"
trap - EXIT
echo "mockllm: installed into $target"
