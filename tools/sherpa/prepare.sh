#!/usr/bin/env bash
# Installs the offline speech recognition runtime that the desk's "local" listening route
# loads: the prebuilt C library of sherpa-onnx with its onnxruntime, from the npm registry,
# checked against the pinned digest and kept in a cache outside the work tree. No install
# script of the package runs. A cache made by this same script is reused as is.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
package="sherpa-onnx-linux-x64"
version="1.13.8"
digest="13291bcd825da5858ca27a35443e9a2c229a40616c0910086de2db12c5c9312c"
cache="${VOZE_TOOLS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/voze-tools}"
target="$cache/sherpa-onnx-$version"
stamp=$(cat "${BASH_SOURCE[0]}" | sha256sum | cut -d' ' -f1)

if [ "$(cat "$target/stamp" 2>/dev/null)" = "$stamp" ]; then
    exit 0
fi
if [ "$(uname -m)" != "x86_64" ]; then
    echo "sherpa: no prebuilt runtime for $(uname -m); the local listening route stays off" >&2
    exit 0
fi
if ! command -v npm >/dev/null; then
    echo "sherpa: npm (with Node.js) is needed to fetch $package" >&2
    exit 1
fi
mkdir -p "$cache"
work=$(mktemp -d "$cache/.sherpa.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "sherpa: fetching $package@$version"
(cd "$work" && npm pack --silent "$package@$version" >/dev/null)
tarball=$(ls "$work"/*.tgz)
if [ "$(sha256sum "$tarball" | cut -d' ' -f1)" != "$digest" ]; then
    echo "sherpa: $tarball does not match the pinned digest" >&2
    exit 1
fi
fresh="$work/out"
mkdir -p "$fresh"
tar -xzf "$tarball" -C "$work" package/libsherpa-onnx-c-api.so package/libonnxruntime.so package/README.md
mv "$work"/package/* "$fresh/"
echo "$stamp" > "$fresh/stamp"
rm -rf "$target.old"
[ -d "$target" ] && mv "$target" "$target.old"
mv "$fresh" "$target"
rm -rf "$target.old"
