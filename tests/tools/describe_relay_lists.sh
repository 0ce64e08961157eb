#!/usr/bin/env bash
# MakeRelayList --describe as the built program runs it (under the emulator
# in the Windows build) on one relay list that decodes and one that breaks:
# the exit codes, the line ends (CR LF from the Windows program), the good
# list's description written back by the same program to the same bytes, and
# the broken list's item, byte and Skelvin's last line.
#
#   describe_relay_lists.sh PROGRAM GOOD.dat BROKEN.dat [EMULATOR...]
set -euo pipefail
program="$1"
good="$2"
broken="$3"
shift 3
emulator=("$@")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

case "$program" in
*.exe) line_end=$'\r' ;;
*) line_end='' ;;
esac

# Every line ends in the platform's line end: CR LF from the Windows
# program, LF alone from the Linux one.
check_line_ends() {
    local text="$1" lines with_cr expected
    lines=$(wc -l <"$text")
    with_cr=$(grep -c $'\r$' "$text" || true)
    expected=0
    [ -z "$line_end" ] || expected="$lines"
    [ "$lines" -gt 0 ] && [ "$with_cr" -eq "$expected" ] ||
        fail "$text: $with_cr of $lines lines end in CR LF, not $expected"
}

code=0
"${emulator[@]}" "$program" --describe "$good" >"$work/good.txt" 2>"$work/errors" || code=$?
[ "$code" -eq 0 ] || fail "the good list exits with $code"
[ ! -s "$work/errors" ] || fail "standard error: $(cat "$work/errors")"
check_line_ends "$work/good.txt"
grep -q "^# Skelvin prints 8 relays and no failure line\.${line_end}\$" "$work/good.txt" ||
    fail "the good list's description does not say that Skelvin prints its 8 relays"
"${emulator[@]}" "$program" "$work/good.txt" "$work/written.dat" ||
    fail "the good list's description is not read back"
cmp -s "$good" "$work/written.dat" || fail "the good list written back is not the same bytes"

code=0
"${emulator[@]}" "$program" --describe "$broken" >"$work/broken.txt" 2>"$work/errors" || code=$?
[ "$code" -eq 1 ] || fail "the broken list exits with $code"
check_line_ends "$work/broken.txt"
grep -q "^# Answer record 3 (from byte 111) is broken at byte 135: " "$work/broken.txt" ||
    fail "the broken list's description does not name answer record 3 and byte 135"
grep -q "^# Skelvin's last line: class BadDNSName${line_end}\$" "$work/broken.txt" ||
    fail "the broken list's description does not quote Skelvin's last line"

if [ "$failures" -ne 0 ]; then
    echo "--- good list:"
    cat "$work/good.txt"
    echo "--- broken list:"
    cat "$work/broken.txt"
    exit 1
fi
echo "MakeRelayList --describe: both lists as expected"
