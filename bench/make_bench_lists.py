#!/usr/bin/env python3
"""Writes the relay lists that the benchmarks and the resource checks run on.

    make_bench_lists.py KIND OUTPUT [--expected REPORT] [--records N]

KIND is one of:

  maximal     the largest relay list a header can describe: 65,535 records in
              each of the three sections, every one an SRV record of class IN
              whose owner and target are compression pointers to names held
              in the question section (about 4 MB; every record prints a
              block)
  bulk        196,605 TXT records of 1,000 bytes each (about 200 MB; nothing
              is printed)
  long-names  SRV records (--records, default 1,000) whose targets all
              point to one name of 255 labels of 63 bytes, the most text a
              name can give (16 KiB per block)
  staircase   SRV records (--records, default 10,000) whose targets point to
              the end of a staircase of names: 255 names, each one label and a
              pointer to the one before, so every target is 255 labels
              reached through 254 pointers

With --expected, the exact report that the tool must print for the list is
written to REPORT as well (maximal, long-names and staircase; the bulk list's
report is empty).
"""

import argparse
import pathlib
import sys

# The lists are all that a run writes: no byte-code caches in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tools"))

from dns_wire import (AUTHORITATIVE, CLASS_IN, HEADER_SIZE, REPLY, TYPE_TXT,  # noqa: E402
                      compression_pointer, name, question, record, service)
import dns_wire  # noqa: E402

MAX_COUNT = 65535


def header(question_count, answer_count, authority_count, additional_count):
    # ID 0x5E1F, QR and AA set, opcode QUERY, RCODE 0.
    return dns_wire.header(REPLY | AUTHORITATIVE, question_count, answer_count, authority_count,
                           additional_count, ident=0x5E1F)


def block(affiliation, host, port, priority, weight):
    return (f"Affiliation: {affiliation}\nName:        {host}\nPort:        {port}\n"
            f"Priority:    {priority}\nWeight:      {weight}\n\n").encode("latin-1")


def maximal():
    """Owners e<i>.relays.example. and targets relay<i>.<owner>, 64 of each,
    as questions; records point at them in turn."""
    questions = bytearray()
    owners = []
    targets = []
    for index in range(64):
        owner_labels = [f"e{index}".encode(), b"relays", b"example"]
        owners.append((HEADER_SIZE + len(questions), owner_labels))
        questions += question(name(*owner_labels))
    for index in range(64):
        owner_offset, owner_labels = owners[index]
        relay_label = f"relay{index}".encode()
        targets.append((HEADER_SIZE + len(questions), [relay_label] + owner_labels))
        # relay<i> followed by a pointer to the owner name.
        questions += question(name(relay_label, pointer=owner_offset))

    records = bytearray()
    report = bytearray()
    total = 3 * MAX_COUNT
    for index in range(total):
        owner_offset, owner_labels = owners[index % 64]
        target_offset, target_labels = targets[(index * 7) % 64]
        port = 1024 + index % 60000
        priority = index % 65536
        weight = (index * 31) % 65536
        records += service(compression_pointer(owner_offset), priority, weight, port,
                           compression_pointer(target_offset))
        report += block(owner_labels[0].decode(), ".".join(l.decode() for l in target_labels) + ".",
                        port, priority, weight)
    message = header(128, MAX_COUNT, MAX_COUNT, MAX_COUNT) + questions + records
    return message, bytes(report)


def bulk():
    text = bytes([255]) + b"x" * 255
    # 1,000 bytes of RDATA: three strings of 255 characters and one of 231.
    rdata = text * 3 + bytes([231]) + b"y" * 231
    assert len(rdata) == 1000
    text_record = record(name(b"bulk", b"example"), TYPE_TXT, CLASS_IN, rdata)
    message = header(0, MAX_COUNT, MAX_COUNT, MAX_COUNT) + text_record * (3 * MAX_COUNT)
    return message, b""


def long_names(records):
    """The longest text a name can give: 255 labels of 63 bytes, the message's
    first name; every record's target is a pointer to it."""
    labels = [bytes([ord("a") + index % 26]) * 63 for index in range(255)]
    first_name = compression_pointer(HEADER_SIZE)
    text = ".".join(l.decode() for l in labels) + "."
    body = bytearray()
    report = bytearray()
    for index in range(records):
        body += service(first_name, 1, 2, index % 65536, first_name)
        report += block(labels[0].decode(), text, index % 65536, 1, 2)
    return header(1, *section_counts(records)) + question(name(*labels)) + body, bytes(report)


def staircase(records):
    """A staircase of 255 question names, each one label followed by a pointer
    to the name before it, so the last is 255 labels reached through 254
    pointers; every record's target points to that last step."""
    questions = bytearray()
    previous = None
    for step in range(255):
        offset = HEADER_SIZE + len(questions)
        questions += question(name(chr(ord("a") + step % 26), pointer=previous))
        previous = offset
    last_step = compression_pointer(previous)
    labels = [chr(ord("a") + step % 26) for step in reversed(range(255))]
    text = ".".join(labels) + "."
    body = bytearray()
    report = bytearray()
    for index in range(records):
        body += service(last_step, 0, 0, index % 65536, last_step)
        report += block(labels[0], text, index % 65536, 0, 0)
    return header(255, *section_counts(records)) + bytes(questions) + body, bytes(report)


def section_counts(records):
    """Spreads `records` over the three sections, answers first."""
    assert records <= 3 * MAX_COUNT
    answers = min(records, MAX_COUNT)
    authority = min(records - answers, MAX_COUNT)
    return answers, authority, records - answers - authority


KINDS = {"maximal": maximal, "bulk": bulk, "long-names": long_names, "staircase": staircase}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=sorted(KINDS))
    parser.add_argument("output")
    parser.add_argument("--expected")
    parser.add_argument("--records", type=int)
    arguments = parser.parse_args()
    if arguments.kind in ("long-names", "staircase"):
        default = 1000 if arguments.kind == "long-names" else 10000
        message, report = KINDS[arguments.kind](arguments.records or default)
    else:
        message, report = KINDS[arguments.kind]()
    with open(arguments.output, "wb") as out:
        out.write(message)
    if arguments.expected:
        with open(arguments.expected, "wb") as out:
            out.write(report)
    return 0


if __name__ == "__main__":
    sys.exit(main())
