#!/usr/bin/env bash
# Runs a compile of the Windows build with every path below the checkout
# spelled relative to the build folder:
#
#   relative-compile.sh SOURCE_DIR COMPILER ARGUMENTS...
#
# clang records its whole command line in each object's CodeView build
# record, and lld copies those records into the PDB; with absolute paths the
# PDB would name the folder the build ran in and differ from one checkout to
# the next. Spelled relative, and with the build folder's own path kept out
# (the compilation folder is "."), two builds of one commit in two folders
# give the same bytes, and the debug information names app/main.cpp.
set -euo pipefail
source_dir="${1%/}"
shift
relative="$(realpath --relative-to="$PWD" "$source_dir")"
arguments=()
for argument in "$@"; do
    case "$argument" in
        # The build's own maps name both folders; the ones below replace them.
        -ffile-prefix-map=*) continue ;;
    esac
    # Inside an argument (-I/checkout/dir) or at its end (-I/checkout).
    argument="${argument//"$source_dir/"/"$relative/"}"
    [[ "$argument" == *"$source_dir" ]] && argument="${argument%"$source_dir"}$relative"
    arguments+=("$argument")
done
exec "${arguments[@]}" -fdebug-compilation-dir=. -fcoverage-compilation-dir=. \
    "-ffile-prefix-map=$relative/="
