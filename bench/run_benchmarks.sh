#!/usr/bin/env bash
# Builds the bench preset and measures the tool against its floors:
#
#   (a) the report of the maximal relay list, standard output to a file,
#       against report_floor writing the same report line by line through
#       the standard output stream, each line flushed, as the tool must;
#       the same lines each handed straight to a write system call are
#       shown for information;
#   (b) the bulk relay list, which prints nothing, against ingest_floor,
#       which makes the file layer's reads (4096 bytes, positioned, each
#       through a buffer on the stack) into one block of the file's size
#       and decodes nothing; the same reads straight into the block, dd
#       bs=4096 and cat, which hold nothing, are shown for information;
#   (c) the settings reader (the Linux registry stand-in) on the slowest
#       shape of settings file at the 4 MiB limit, against a plain one;
#
# then the peak memory of each, and the decoder and report micro-benchmarks.
# Ends with a table of every figure and its ratio against its goal.
#
#   run_benchmarks.sh [--quick] [--check]
#
#   --quick   few runs of everything, for a smoke test
#   --check   exit 1 when a goal is missed
#
# Exit status 0 once everything was measured, whatever the ratios (they depend
# on the machine); 1 with --check and a missed goal; 2 when something could not
# be built, run or measured.
set -euo pipefail

usage() {
    printf 'usage: bash bench/run_benchmarks.sh [--quick] [--check]\n' >&2
    exit 2
}

quick=false
check=false
for argument in "$@"; do
    case "$argument" in
        --quick) quick=true ;;
        --check) check=true ;;
        *) usage ;;
    esac
done

fail() {
    printf '\nrun_benchmarks: %s\n' "$*" >&2
    exit 2
}

step() { printf '\n==== %s\n' "$*"; }

# Goals: the ratio each figure must stay at or below.
readonly report_goal=1.15
readonly ingest_goal=1.10
readonly memory_goal=1.1
# Linear reading leaves the worst shape a small multiple of the plain file;
# reading in quadratic time made it thousands of times.
readonly settings_goal=4

if $quick; then
    report_rounds=2
    ingest_rounds=2 ingest_runs=1
    memory_runs=1
    benchmark_options=(--benchmark_min_time=0.01)
else
    report_rounds=10
    ingest_rounds=10 ingest_runs=3
    memory_runs=3
    benchmark_options=()
fi

for program in hyperfine /usr/bin/time /usr/bin/python3 cmake cmp dd cat; do
    command -v "$program" >/dev/null ||
        fail "$program is missing; run bash tools/install-dependencies.sh --native"
done

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build/bench"
lists="$build/bench/lists"
tool="$build/app/Skelvin"
floor="$build/bench/report_floor"
ingest_floor="$build/bench/ingest_floor"
maximal="$lists/maximal.dat"
maximal_report="$lists/maximal.expected"
bulk="$lists/bulk.dat"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# A word for hyperfine's own command splitting (-N runs no shell), so that
# paths with spaces or quotes stay whole.
quote() {
    local squote="'"
    printf "'%s'" "${1//$squote/$squote\\$squote$squote}"
}

step "building the bench preset (relay lists included)"
if ! (cd "$repo" && cmake --workflow --preset bench) >"$scratch/build.log" 2>&1; then
    cat "$scratch/build.log" >&2
    fail "the bench build failed (its log is above)"
fi
for file in "$tool" "$floor" "$ingest_floor" "$build/bench/decoder_benchmark" "$build/bench/report_benchmark" \
    "$build/bench/registry_benchmark" "$maximal" "$maximal_report" "$bulk"; do
    [ -e "$file" ] || fail "the bench build did not produce $file"
done
echo "built in $build"

step "checking that both sides do the same work"
"$tool" "$maximal" >"$scratch/tool.out" || fail "the tool failed on maximal.dat"
cmp "$scratch/tool.out" "$maximal_report" >&2 ||
    fail "the tool's report on maximal.dat is not maximal.expected"
for mode in stream write; do
    "$floor" "$mode" "$maximal_report" >"$scratch/floor.out" ||
        fail "report_floor $mode failed on maximal.expected"
    cmp "$scratch/floor.out" "$maximal_report" >&2 ||
        fail "report_floor $mode's output is not maximal.expected"
done
"$tool" "$bulk" >"$scratch/bulk.out" || fail "the tool failed on bulk.dat"
if [ -s "$scratch/bulk.out" ]; then
    head -c 300 "$scratch/bulk.out" >&2
    fail "the tool printed $(wc -c <"$scratch/bulk.out") bytes on bulk.dat instead of nothing"
fi
rm -f "$scratch/tool.out" "$scratch/floor.out" "$scratch/bulk.out"
report_lines="$(wc -l <"$maximal_report")"
report_bytes="$(wc -c <"$maximal_report")"
bulk_bytes="$(wc -c <"$bulk")"
echo "the tool and report_floor both print maximal.expected ($report_lines lines," \
    "$report_bytes bytes); the tool prints nothing on bulk.dat ($bulk_bytes bytes)"

# compare NAME ROUNDS RUNS OUTPUT LABEL1 COMMAND1 LABEL2 COMMAND2...: hyperfine
# on the commands in ROUNDS rounds of RUNS runs each, so that they take turns
# and a change in the machine's load during the measurement falls on all
# alike rather than on whichever ran last. Each round starts with another
# command: on a virtual machine whose host now and then takes long to give
# it fresh memory, the stalls fall more on some places in a round than on
# others. One untimed run of each comes first. Each round's figures go to
# $scratch/NAME-ROUND.json.
compare() {
    local name="$1" rounds="$2" runs="$3" output="$4" round
    shift 4
    local labels=() commands=()
    while [ "$#" -ge 2 ]; do
        labels+=("$1")
        commands+=("$2")
        shift 2
    done
    local count="${#labels[@]}" named=() index
    for ((index = 0; index < count; index++)); do
        named+=(-n "${labels[index]}" "${commands[index]}")
    done
    hyperfine -N --style none --runs 1 --output "$output" "${named[@]}" >/dev/null ||
        fail "hyperfine could not run the $name commands"
    for ((round = 1; round <= rounds; round++)); do
        named=()
        for ((index = 0; index < count; index++)); do
            local turn=$(((index + round - 1) % count))
            named+=(-n "${labels[turn]}" "${commands[turn]}")
        done
        hyperfine -N --style none --runs "$runs" --output "$output" \
            --export-json "$scratch/$name-$round.json" "${named[@]}" >/dev/null ||
            fail "hyperfine could not run the $name commands"
        /usr/bin/python3 - "$round" "$rounds" "$scratch/$name-$round.json" <<'PYTHON'
import json
import sys

round_number, rounds, path = sys.argv[1:]
with open(path) as source:
    results = json.load(source)["results"]
means = ", ".join(f"{result['command']} {result['mean']:.3f} s" for result in results)
print(f"round {round_number}/{rounds}: {means}")
PYTHON
    done
}

# The tool must write every line through the standard output stream (the C
# run time's standard output underneath) and flush it: report_floor stream
# does exactly that with the finished report, so it is the floor. The same
# lines each handed straight to write(2) show what the stream costs.
step "(a) the report of maximal.dat to a file, against report_floor stream" \
    "($report_rounds rounds of 1 run each)"
compare report "$report_rounds" 1 "$scratch/report.out" \
    tool "$(quote "$tool") $(quote "$maximal")" \
    floor "$(quote "$floor") stream $(quote "$maximal_report")" \
    write "$(quote "$floor") write $(quote "$maximal_report")"
rm -f "$scratch/report.out"

# The tool must hold the whole file, read in positioned chunks of 4096 bytes
# through a buffer on the stack that its receiver copies on: ingest_floor
# copy does exactly that and nothing else, so it is the floor. Reading
# straight into the block, and dd and cat, which hold nothing, are shown for
# information.
step "(b) bulk.dat, output discarded, against ingest_floor" \
    "($ingest_rounds rounds of $ingest_runs run(s) each)"
compare ingest "$ingest_rounds" "$ingest_runs" null \
    tool "$(quote "$tool") $(quote "$bulk")" \
    floor "$(quote "$ingest_floor") copy $(quote "$bulk")" \
    direct "$(quote "$ingest_floor") direct $(quote "$bulk")" \
    dd "dd $(quote "if=$bulk") of=/dev/null bs=4096 status=none" \
    cat "cat $(quote "$bulk")"

# The largest peak resident set size, in KiB, of $memory_runs runs of the
# command, standard output to a file that is then dropped.
peak_memory() {
    local largest=0 run peak
    for ((run = 0; run < memory_runs; run++)); do
        /usr/bin/time -f %M -o "$scratch/peak" "$@" >"$scratch/memory.out" ||
            fail "$* failed while its memory was measured"
        peak="$(tail -n 1 "$scratch/peak")"
        [[ "$peak" =~ ^[0-9]+$ ]] || fail "no peak memory figure from /usr/bin/time for $*"
        if ((peak > largest)); then
            largest=$peak
        fi
    done
    rm -f "$scratch/memory.out"
    echo "$largest"
}

step "peak memory (the largest of $memory_runs run(s) each)"
report_peak="$(peak_memory "$tool" "$maximal")"
echo "tool on maximal.dat:            $report_peak KiB"
floor_peak="$(peak_memory "$floor" stream "$maximal_report")"
echo "report_floor on maximal.expected: $floor_peak KiB"
ingest_peak="$(peak_memory "$tool" "$bulk")"
echo "tool on bulk.dat:               $ingest_peak KiB"
dd_peak="$(peak_memory dd "if=$bulk" of=/dev/null bs=4096 status=none)"
echo "dd on bulk.dat:                 $dd_peak KiB"

step "decoder micro-benchmarks"
"$build/bench/decoder_benchmark" "${benchmark_options[@]}"

step "the report in-process"
"$build/bench/report_benchmark" "${benchmark_options[@]}"

step "(c) the settings reader on 4 MiB settings files of every shape"
"$build/bench/registry_benchmark" "${benchmark_options[@]}" \
    --benchmark_out="$scratch/settings.json" --benchmark_out_format=json ||
    fail "registry_benchmark failed"

step "summary"
summary_status=0
/usr/bin/python3 - "$scratch" "$report_peak" "$floor_peak" "$ingest_peak" "$dd_peak" \
    "$bulk_bytes" "$report_goal" "$ingest_goal" "$memory_goal" \
    "$settings_goal" <<'PYTHON' || summary_status=$?
import glob
import json
import statistics
import sys

(scratch, report_peak, floor_peak, ingest_peak, dd_peak, bulk_bytes, report_goal, ingest_goal,
 memory_goal, settings_goal) = sys.argv[1:]


def timings(name):
    """Every run's time of each command, over all rounds of the comparison."""
    times = {}
    for path in sorted(glob.glob(f"{scratch}/{name}-*.json")):
        with open(path) as source:
            for result in json.load(source)["results"]:
                times.setdefault(result["command"], []).extend(result["times"])
    return {command: {"mean": statistics.mean(runs),
                      "stddev": statistics.stdev(runs) if len(runs) > 1 else 0.0,
                      "median": statistics.median(runs), "min": min(runs), "runs": len(runs)}
            for command, runs in times.items()}


def seconds(result):
    return (f"median {result['median']:.3f} s, mean {result['mean']:.3f} s ± "
            f"{result['stddev']:.3f} ({result['runs']} runs)")


def mebibytes(kibibytes):
    return f"{int(kibibytes) / 1024:.1f} MiB"


def settings_reading():
    """Milliseconds of processor time to read each shape of settings file."""
    with open(f"{scratch}/settings.json") as source:
        runs = json.load(source)["benchmarks"]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    return {run["name"].split("/", 1)[1]: run["cpu_time"] * scale[run["time_unit"]]
            for run in runs if run.get("run_type", "iteration") == "iteration"}


report = timings("report")
ingest = timings("ingest")
settings = settings_reading()
worst_shape = max((shape for shape in settings if shape != "plain"), key=settings.get)
print(f"{'figure':<40} {'measured':>50}")
for label, value in [
        ("(a) tool on maximal.dat", seconds(report["tool"])),
        ("(a) report_floor stream (the floor)", seconds(report["floor"])),
        ("(a) report_floor write", seconds(report["write"])),
        ("(b) tool on bulk.dat", seconds(ingest["tool"])),
        ("(b) ingest_floor copy (the floor)", seconds(ingest["floor"])),
        ("(b) ingest_floor direct", seconds(ingest["direct"])),
        ("(b) dd bulk.dat bs=4096", seconds(ingest["dd"])),
        ("(b) cat bulk.dat", seconds(ingest["cat"])),
        ("peak memory, tool on maximal.dat", mebibytes(report_peak)),
        ("peak memory, report_floor", mebibytes(floor_peak)),
        ("peak memory, tool on bulk.dat", mebibytes(ingest_peak)),
        ("peak memory, dd bulk.dat", mebibytes(dd_peak)),
        ("bulk.dat size", f"{int(bulk_bytes) / 1024 / 1024:.1f} MiB"),
        ("(c) plain settings file, 4 MiB", f"{settings['plain']:.1f} ms"),
        (f"(c) worst: {worst_shape}", f"{settings[worst_shape]:.1f} ms"),
]:
    print(f"{label:<40} {value:>50}")

# The verdict on a time is on the medians, over rounds in which every command
# took every place: on a shared machine, or a virtual one whose host now and
# then takes long to give it fresh memory, a stall of tens of milliseconds
# falls on one run or another and moves a mean by more than the difference
# being measured. The ratios of the means and of the fastest runs are shown
# beside it.
def ratios(results, tool, floor):
    return tuple(results[tool][key] / results[floor][key] for key in ("median", "mean", "min"))


goals = [
    ("report of (a) / report_floor stream", *ratios(report, "tool", "floor"), float(report_goal)),
    ("ingest of (b) / ingest_floor copy", *ratios(ingest, "tool", "floor"), float(ingest_goal)),
    ("peak memory on (b) / file size", int(ingest_peak) * 1024 / int(bulk_bytes), None, None,
     float(memory_goal)),
    ("worst settings file / plain, 4 MiB", settings[worst_shape] / settings["plain"], None, None,
     float(settings_goal)),
]
print()
print(f"{'goal':<40} {'ratio':>8} {'means':>8} {'fastest':>8} {'goal':>8}  verdict")
missed = 0
for label, ratio, mean, fastest, goal in goals:
    met = ratio <= goal
    missed += not met
    mean_text = "" if mean is None else f"{mean:.2f}"
    fastest_text = "" if fastest is None else f"{fastest:.2f}"
    print(f"{label:<40} {ratio:>8.2f} {mean_text:>8} {fastest_text:>8} "
          f"{'≤ ' + format(goal, 'g'):>8}  {'met' if met else 'MISSED'}")
sys.exit(1 if missed else 0)
PYTHON
case "$summary_status" in
    0) echo "every goal met" ;;
    1)
        echo "goals missed (the ratios depend on the machine)"
        $check && exit 1
        ;;
    *) fail "the summary could not be made" ;;
esac
exit 0
