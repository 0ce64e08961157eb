#!/usr/bin/python3
"""Round trips of MakeRelayList --describe.

    describe_round_trip.py --make-relay-list PROGRAM --skelvin PROGRAM
                           [--lists FOLDER]... [--generated N] [--seed N]

Lists that MakeRelayList wrote (every NAME.dat beside a NAME.txt in the
--lists folders): the description, written back, gives the same bytes when
the whole message decodes (exit code 0); for a broken list (exit code 1) it
gives the bytes up to the item that fails, which the comments name.

Generated lists (--generated of each kind the differential test makes, valid
replies and the by-design kinds): for every one whose whole message decodes,
Skelvin prints exactly the same for the list written back from its
description, and describing that list gives the same text again, except
where a comment says the format could not hold something as it was; then
the list written back from the second text is described with that text.
Broken generated lists must exit with 1 and name Skelvin's failure line.

Prints the figures; exit code 0 when every check held, 1 otherwise.
"""

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "differential"))

import relay_cases  # noqa: E402

NO_DUMPS = ("Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Quorvane]\r\n"
            "\"WriteMiniDumps\"=dword:00000000\r\n")

# Where the comments say the description could not hold the list as it was.
CHANGED = re.compile(rb"^# .*(cannot be written as it is|belongs to no record|"
                     rb"copied in hex as they are|written in full)", re.M)
BROKEN_FROM = re.compile(rb"^# (?:The (?:first \d+ of the )?\d+ bytes? from byte (\d+) to the "
                         rb"end of the file:|No bytes are left from byte (\d+) on\.)$", re.M)
LAST_LINE = re.compile(rb"^# Skelvin's last line: (.*)$", re.M)


class Runner:
    def __init__(self, make_relay_list, skelvin, work):
        self.make_relay_list = make_relay_list
        self.skelvin = skelvin
        self.work = work
        registry = work / "registry"
        registry.mkdir()
        (registry / "HKEY_LOCAL_MACHINE.reg").write_text(NO_DUMPS, newline="")
        self.environment = {"SKELVIN_REGISTRY_DIR": str(registry),
                            "XDG_DATA_HOME": str(work / "data"),
                            "XDG_CONFIG_HOME": str(work / "config"),
                            "PATH": "/usr/bin:/bin"}

    def describe(self, data):
        path = self.work / "list.dat"
        path.write_bytes(data)
        result = subprocess.run([self.make_relay_list, "--describe", str(path)],
                                capture_output=True, check=False, timeout=60)
        return result.returncode, result.stdout, result.stderr

    def write_back(self, text):
        description = self.work / "described.txt"
        description.write_bytes(text)
        written = self.work / "written.dat"
        written.unlink(missing_ok=True)
        result = subprocess.run([self.make_relay_list, str(description), str(written)],
                                capture_output=True, check=False, timeout=60)
        if result.returncode != 0:
            return None, result.stderr
        return written.read_bytes(), b""

    def report(self, data):
        path = self.work / "report.dat"
        path.write_bytes(data)
        result = subprocess.run([self.skelvin, str(path)], capture_output=True, check=False,
                                env=self.environment, timeout=60)
        return result.stdout


def check_written_lists(runner, folders, problems):
    """Lists MakeRelayList wrote: (lists, lists given back byte for byte)."""
    total = same = 0
    for folder in folders:
        for description in sorted(pathlib.Path(folder).glob("*.txt")):
            relay_list = description.with_suffix(".dat")
            if not relay_list.exists():
                continue
            total += 1
            data = relay_list.read_bytes()
            code, text, errors = runner.describe(data)
            written, refusal = runner.write_back(text)
            if written is None:
                problems.append(f"{relay_list}: its description is not read back: {refusal!r}")
                continue
            if code == 0:
                expected = data
            else:
                broken = BROKEN_FROM.search(text)
                if code != 1 or broken is None:
                    problems.append(f"{relay_list}: exit code {code} without a broken item")
                    continue
                expected = data[:int(broken.group(1) or broken.group(2))]
            if written == expected:
                same += 1
            else:
                problems.append(f"{relay_list}: written back as {written.hex()}, "
                                f"not {expected.hex()}")
    return total, same


def check_generated(runner, count, seed, problems):
    """Generated lists: a dict of figures."""
    figures = {"lists": 0, "decode": 0, "same report": 0, "same text": 0,
               "noted changes": 0, "broken": 0}
    kinds = ["valid"] + list(relay_cases.BY_DESIGN)
    for kind in kinds:
        for index in range(count):
            case = relay_cases.make_case(kind, index, seed)
            figures["lists"] += 1
            code, text, errors = runner.describe(case.data)
            name = f"{kind}#{index} (seed {seed})"
            if errors:
                problems.append(f"{name}: standard error {errors!r}")
            report = runner.report(case.data)
            last = LAST_LINE.search(text)
            if code == 1:
                figures["broken"] += 1
                # The one line that quotes Skelvin is its real last line.
                if last is None or not report.endswith(last.group(1) + b"\n"):
                    problems.append(f"{name}: broken, but Skelvin's last line is not quoted")
                continue
            if code != 0:
                problems.append(f"{name}: exit code {code}")
                continue
            figures["decode"] += 1
            written, refusal = runner.write_back(text)
            if written is None:
                problems.append(f"{name}: its description is not read back: {refusal!r}")
                continue
            if runner.report(written) == report:
                figures["same report"] += 1
            else:
                problems.append(f"{name}: Skelvin prints something else for the list written "
                                f"back\n  description:\n{text.decode(errors='replace')}")
            again = runner.describe(written)[1]
            if again == text:
                figures["same text"] += 1
            elif CHANGED.search(text):
                # What could not be held as it was is held as the comments
                # say; from there on the text holds still.
                figures["noted changes"] += 1
                written_again, _ = runner.write_back(again)
                if written_again is None or runner.describe(written_again)[1] != again:
                    problems.append(f"{name}: described a third time, the text differs")
            else:
                problems.append(f"{name}: described again, the text differs:\n"
                                f"{text.decode(errors='replace')}\n---\n"
                                f"{again.decode(errors='replace')}")
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--make-relay-list", required=True)
    parser.add_argument("--skelvin", required=True)
    parser.add_argument("--lists", action="append", default=[])
    parser.add_argument("--generated", type=int, default=0)
    parser.add_argument("--seed", type=int, default=1)
    arguments = parser.parse_args()

    problems = []
    with tempfile.TemporaryDirectory(prefix="skelvin-describe-") as work:
        runner = Runner(arguments.make_relay_list, arguments.skelvin, pathlib.Path(work))
        total, same = check_written_lists(runner, arguments.lists, problems)
        print(f"lists MakeRelayList wrote: {same} of {total} given back byte for byte")
        if arguments.generated:
            figures = check_generated(runner, arguments.generated, arguments.seed, problems)
            print(f"generated lists: {figures['lists']}, of which {figures['broken']} broken "
                  f"and {figures['decode']} decode whole; of these, Skelvin prints the same "
                  f"for {figures['same report']} written back, and {figures['same text']} "
                  f"describe again to the same text ({figures['noted changes']} where a comment "
                  f"says what the format could not hold); seed {arguments.seed}")
    for problem in problems[:20]:
        print("FAILED " + problem)
    if len(problems) > 20:
        print(f"... and {len(problems) - 20} more")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
