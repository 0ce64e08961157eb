#!/usr/bin/python3
"""The worked example of MakeRelayList --describe in tools/README.md is what
the built program does: the description it shows is written back, fixed by
the line it shows, into the whole list; that list cut by as many bytes as the
example says is described exactly as shown; and the fixed list is described
with the last lines shown.

    readme_describe_example.py README PROGRAM
"""

import pathlib
import re
import subprocess
import sys
import tempfile

HEADING = "### Worked example: a list cut short"
DESCRIBE = "$ MakeRelayList --describe Relays.dat > relays.txt\n$ cat relays.txt\n"
TAIL = "$ MakeRelayList --describe Relays.dat | tail -3\n"


def blocks(text):
    """The fenced blocks after the heading, up to the next heading."""
    section = text[text.index(HEADING):]
    section = section[:section.index("\n## ")]
    return re.findall(r"```\n(.*?)```", section, re.S)


def describe(program, path):
    return subprocess.run([program, "--describe", str(path)], capture_output=True,
                          check=False, timeout=60)


def main():
    readme, program = sys.argv[1:3]
    text = open(readme, encoding="utf-8").read()
    shown_description, fixed_line, written_back = blocks(text)
    cut = int(re.search(r"lost its last (\d+) bytes", text).group(1))
    assert shown_description.startswith(DESCRIBE) and TAIL in written_back
    shown_description = shown_description[len(DESCRIBE):]
    shown_tail = written_back[written_back.index(TAIL) + len(TAIL):]

    problems = []
    with tempfile.TemporaryDirectory(prefix="skelvin-readme-") as work:
        work = pathlib.Path(work)
        # The fix: the shown line after the last answer, the counts line gone.
        lines = [line for line in shown_description.split("\n")
                 if not line.startswith("counts") and not line.startswith("#")]
        last_answer = max(i for i, line in enumerate(lines) if line.startswith("answer"))
        lines.insert(last_answer + 1, fixed_line.strip())
        (work / "fixed.txt").write_text("\n".join(lines), encoding="utf-8")
        subprocess.run([program, str(work / "fixed.txt"), str(work / "whole.dat")], check=True)
        whole = (work / "whole.dat").read_bytes()
        (work / "Relays.dat").write_bytes(whole[:-cut])

        result = describe(program, work / "Relays.dat")
        if result.returncode != 1 or result.stdout.decode() != shown_description:
            problems.append(f"the cut list is described otherwise (exit code "
                            f"{result.returncode}):\n{result.stdout.decode()}")
        result = describe(program, work / "whole.dat")
        tail = "".join(result.stdout.decode().splitlines(keepends=True)[-3:])
        if result.returncode != 0 or tail != shown_tail:
            problems.append(f"the fixed list ends otherwise (exit code {result.returncode}):\n"
                            f"{tail}")
    for problem in problems:
        print("FAILED: " + problem)
    if not problems:
        print("tools/README.md's worked example is what MakeRelayList does")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
