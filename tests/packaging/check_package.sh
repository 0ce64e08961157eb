#!/usr/bin/env bash
# What an administrator gets: on Windows the zip that
# `cmake --build --preset windows --target package` makes, with the files it
# must hold and the version resource and manifest of both programs; on Linux
# what `cmake --install` puts in a prefix.
#
#   check_package.sh BUILD_DIR VERSION windows|posix
set -u
# shellcheck source-path=SCRIPTDIR source=../e2e/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/common.sh"

build="$1"
version="$2"
platform="$3"
make_work

# expect_files NAME LISTING FILES...: every file is a line of LISTING.
expect_files() {
    local name="$1" listing="$2" file
    shift 2
    problems=()
    for file in "$@"; do
        grep -qxF "$file" <<<"$listing" || problems+=("missing: $file")
    done
    report "$name"
}

if [ "$platform" = posix ]; then
    cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; fail "cmake --install"; verdict; exit 1; }
    listing="$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)"
    expect_files installed_files "$listing" bin/Skelvin bin/MakeRelayList \
        share/doc/Skelvin/README.md share/doc/Skelvin/MakeRelayList.md \
        share/doc/Skelvin/examples/Relays.dat share/doc/Skelvin/examples/relays.txt \
        share/doc/Skelvin/examples/nodumps.reg
    # The symbol store, where the build made one: readers find the program's
    # functions in a dump through it.
    if [ -d "$build/symbols/Skelvin" ]; then
        problems=()
        symbols="$(cd "$build/symbols" && find . -name Skelvin.sym | sed 's|^\./||')"
        grep -q "^lib.*/Skelvin/symbols/$symbols\$" <<<"$listing" ||
            problems+=("missing: the symbol file $symbols")
        report installed_symbol_store
    fi
    verdict
    exit
fi

if ! cmake --build "$build" --target package >"$work/package.log" 2>&1; then
    cat "$work/package.log"
    fail "the package could not be made"
    verdict
    exit 1
fi
top="Skelvin-$version-win32"
zip="$build/$top.zip"
listing="$(unzip -Z1 "$zip" | grep -v '/$' | sort)"
expect_files zip_content "$listing" "$top/Skelvin.exe" "$top/Skelvin.pdb" "$top/MakeRelayList.exe" \
    "$top/README.md" "$top/MakeRelayList.md" "$top/examples/Relays.dat" \
    "$top/examples/relays.txt" "$top/examples/nodumps.reg"

unzip -q "$zip" -d "$work/unpacked"
for program in Skelvin MakeRelayList; do
    problems=()
    executable="$work/unpacked/$top/$program.exe"
    resources="$(llvm-readobj-14 --coff-resources "$executable")"
    grep -q 'Type: VERSIONINFO (ID 16)' <<<"$resources" || problems+=("no version resource")
    grep -q 'Type: MANIFEST (ID 24)' <<<"$resources" || problems+=("no manifest")
    # The version strings are UTF-16; the manifest is UTF-8 text.
    texts="$(strings -el "$executable")"
    for text in Quorvane Skelvin "$version" "$program.exe"; do
        grep -qxF "$text" <<<"$texts" || problems+=("no version string \"$text\"")
    done
    manifest="$(strings -a "$executable")"
    for text in 'level="asInvoker"' '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' \
        '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'; do
        grep -qF "$text" <<<"$manifest" || problems+=("manifest without $text")
    done
    report "resources_of_$program"
done

# The debug record names the PDB beside the program, and that PDB holds the
# program's functions.
problems=()
executable="$work/unpacked/$top/Skelvin.exe"
llvm-readobj-14 --coff-debug-directory "$executable" | grep -q 'PDBFileName: Skelvin.pdb$' ||
    problems+=("the debug directory does not name Skelvin.pdb")
llvm-pdbutil-14 dump -symbols "$work/unpacked/$top/Skelvin.pdb" 2>/dev/null | grep -q 'PrintRelaysOfMessage' ||
    problems+=("the PDB does not name PrintRelaysOfMessage")
report debug_information_of_Skelvin
verdict
