#!/usr/bin/env bash
# Builds the programs twice, from two copies of the checkout in two folders
# of different names and depths, and compares what ships byte for byte: the
# Linux Skelvin and MakeRelayList with the symbol store, and (unless
# --native) Skelvin.exe, MakeRelayList.exe and Skelvin.pdb. Prints the
# first difference and fails when any file differs or names a build folder.
#
#   check-reproducible.sh [--native]
set -euo pipefail
cd "$(dirname "$0")/.."

native_only=false
[ "${1:-}" = "--native" ] && native_only=true

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
first="$work/a"
second="$work/second/copy of the checkout"
dump_syms="$PWD/build/minidump-reader/node_modules/minidump/bin/linux-x64/dump_syms"
[ -x "$dump_syms" ] || bash tools/install-minidump-reader.sh >/dev/null

# The files git knows, as they are in the working tree.
for copy in "$first" "$second"; do
    mkdir -p "$copy"
    git ls-files -z --cached --others --exclude-standard |
        xargs -0 cp --parents -t "$copy" 2>/dev/null || true
done

build() {
    local copy="$1"
    (
        cd "$copy"
        cmake --preset release -DSKELVIN_TESTS=OFF -DSKELVIN_DUMP_SYMS="$dump_syms" >/dev/null
        cmake --build build/release --target Skelvin MakeRelayList >/dev/null
        if ! $native_only; then
            cmake --preset windows -DSKELVIN_TESTS=OFF >/dev/null
            cmake --build build/windows --target Skelvin MakeRelayList >/dev/null
        fi
    )
}

shipped=(build/release/app/Skelvin build/release/tools/MakeRelayList build/release/symbols)
$native_only || shipped+=(build/windows/app/Skelvin.exe build/windows/app/Skelvin.pdb
                          build/windows/tools/MakeRelayList.exe)

build "$first"
build "$second"

failures=0
for file in "${shipped[@]}"; do
    if ! diff -r "$first/$file" "$second/$file" >/dev/null; then
        echo "differs: $file"
        failures=$((failures + 1))
    elif grep -rqF -e "$first" -e "$work" "$first/$file"; then
        echo "names the folder it was built in: $file"
        failures=$((failures + 1))
    else
        echo "identical: $file"
    fi
done
if [ "$failures" -ne 0 ]; then
    echo "reproducible builds: $failures of ${#shipped[@]} differ"
    exit 1
fi
echo "reproducible builds: all ${#shipped[@]} identical from two folders"
