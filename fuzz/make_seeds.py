#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets.

dns_message: small, well-formed relay lists that between them reach every
decoder and every kind of name.
relay_report: the same seeds, two with names at their size limits, and
copies of the example relay list and of the end-to-end relay lists, which
hold the report's failures and its output cases. Identical files are written
once.

Run from anywhere: python3 fuzz/make_seeds.py
The seeds are committed; rerun this after changing it or the fixtures.
"""

import functools
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The corpora are all that a run writes: no byte-code caches in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "tools"))

from dns_wire import (  # noqa: E402
    CLASS_CH,
    CLASS_IN,
    HEADER_SIZE,
    RECORD_FIXED_SIZE,
    RECURSION_AVAILABLE,
    RECURSION_DESIRED,
    REPLY,
    SERVICE_FIXED_SIZE,
    TRUNCATED,
    TYPE_A,
    TYPE_SRV,
    name,
    question,
    record,
    service,
    service_data,
)
import dns_wire  # noqa: E402

header = functools.partial(dns_wire.header, ident=0x1234)

QUESTION = question(name("_relay", "_tcp", "corp"))
# Offsets of the question's name and of its "corp" suffix, for pointers.
QUESTION_NAME = HEADER_SIZE
CORP_SUFFIX = HEADER_SIZE + 1 + len("_relay") + 1 + len("_tcp")
STANDARD_REPLY = REPLY | RECURSION_DESIRED | RECURSION_AVAILABLE

SEEDS = {
    "empty_reply": header(REPLY),
    "one_relay": header(STANDARD_REPLY, questions=1, answers=1)
    + QUESTION
    + service(name("east", "relays"), 10, 5, 700, name("relay1", "corp", "local")),
    "compressed_names": header(STANDARD_REPLY, questions=1, answers=2)
    + QUESTION
    + service(name(pointer=QUESTION_NAME), 0, 0, 443, name("relay2", pointer=CORP_SUFFIX))
    + service(name("west", pointer=CORP_SUFFIX), 65535, 65535, 65535, name(pointer=QUESTION_NAME)),
    "every_section": header(STANDARD_REPLY, questions=1, answers=2, authorities=1, additionals=2)
    + QUESTION
    + record(name("east", "relays"), TYPE_A, CLASS_IN, bytes([10, 0, 0, 1]))
    + service(name("east", "relays"), 1, 1, 1, name("a", "b"))
    + service(name("north", "relays"), 2, 2, 2, name("c"), record_class=CLASS_CH)
    + service(name("south", "relays"), 3, 3, 3, name("d", "e", "f"))
    + record(name("relay1", "corp"), TYPE_A, CLASS_IN, bytes([10, 0, 0, 2])),
    "root_names": header(REPLY, answers=2)
    + service(name(), 0, 0, 0, name())
    + service(name("relays"), 0, 0, 1, name()),
    "trailing_bytes": header(REPLY, answers=1)
    + record(name("east", "relays"), TYPE_SRV, CLASS_IN,
             service_data(10, 5, 700, name("relay1")) + b"\xaa\xbb")
    + b"\xcc\xdd",
    "truncated_query": header(TRUNCATED, questions=1, answers=1)
    + QUESTION
    + service(name("east", "relays"), 1, 2, 3, name("relay1", pointer=CORP_SUFFIX)),
}


MAX_LABEL = "x" * 63
MAX_LABELS = ["a"] * 255
LONGEST_OWNER = name(MAX_LABEL, "relays")
# Where the first record's target starts when its owner is LONGEST_OWNER.
LONGEST_TARGET = HEADER_SIZE + len(LONGEST_OWNER) + RECORD_FIXED_SIZE + SERVICE_FIXED_SIZE

# Mutations of these reach both sides of the label and label-count limits.
REPORT_SEEDS = {
    "longest_names": header(STANDARD_REPLY, answers=1)
    + service(LONGEST_OWNER, 1, 2, 3, name(*MAX_LABELS)),
    # The second record's names point into the first one's: its target is
    # "b" and the first target's last 254 labels.
    "longest_names_compressed": header(STANDARD_REPLY, answers=2)
    + service(LONGEST_OWNER, 1, 2, 3, name(*MAX_LABELS))
    + service(name(pointer=HEADER_SIZE), 4, 5, 6, name("b", pointer=LONGEST_TARGET + 2)),
}


def fixtures():
    """The example relay list and the end-to-end relay lists, by seed name."""
    yield "example", (ROOT / "examples" / "Relays.dat").read_bytes()
    for path in sorted((ROOT / "tests" / "e2e" / "cases").glob("*.dat")):
        yield "e2e_" + path.stem, path.read_bytes()


def write_corpus(corpus, seeds):
    directory = pathlib.Path(__file__).resolve().parent / "corpus" / corpus
    directory.mkdir(parents=True, exist_ok=True)
    written = set()
    for seed_name, message in seeds:
        if message not in written:
            written.add(message)
            (directory / seed_name).write_bytes(message)


def main():
    write_corpus("dns_message", SEEDS.items())
    write_corpus("relay_report", [*SEEDS.items(), *REPORT_SEEDS.items(), *fixtures()])


if __name__ == "__main__":
    main()
