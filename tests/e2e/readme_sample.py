#!/usr/bin/python3
"""The README's sample output is the program's output: the fenced block after
the comment that names the command is compared, line by line, with what the
built program prints for the example relay list.

    readme_sample.py README PROGRAM EXAMPLE_LIST
"""

import subprocess
import sys

MARKER = "<!-- the output of: Skelvin examples/Relays.dat"


def sample(readme):
    text = open(readme, encoding="utf-8").read()
    start = text.index(MARKER)
    opening = text.index("```\n", start) + len("```\n")
    closing = text.index("\n```", opening)
    return text[opening:closing].split("\n")


def main():
    readme, program, example = sys.argv[1:4]
    shown = sample(readme)
    printed = subprocess.run(
        [program, example], capture_output=True, check=True, timeout=60
    ).stdout.decode().replace("\r\n", "\n")
    # The block ends with the last block's last line; the program follows it
    # with the empty line that ends every block.
    printed = printed.rstrip("\n").split("\n")
    if shown != printed:
        for number, (left, right) in enumerate(zip(shown, printed), 1):
            if left != right:
                print("line %d: the README shows %r, the program prints %r" % (number, left, right))
                break
        else:
            print("the README shows %d lines, the program prints %d" % (len(shown), len(printed)))
        return 1
    print("the README's sample is the program's output (%d lines)" % len(shown))
    return 0


if __name__ == "__main__":
    sys.exit(main())
