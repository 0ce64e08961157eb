#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets.

dns_message: small, well-formed relay lists that between them reach every
decoder and every kind of name.
relay_report: the same seeds, two with names at their size limits, and
copies of the example relay list and of the end-to-end relay lists, which
hold the report's failures and its output cases. Identical files are written
once.
relay_list_describer: the relay_report seeds.
relay_list_description: the example description and the end-to-end
descriptions, as MakeRelayList reads them.
registry_text: settings files as regedit exports them (UTF-16LE with a byte
order mark and CR LF), as administrators write them (UTF-8 with or without
a mark, REGEDIT4), the shipped nodumps.reg, and a few larger files of the
shapes that once made the reader slow, so that the fuzzer works on inputs
long enough for reading in more than linear time to pass its timeout.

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


REGEDIT_EXPORT = r"""Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Quorvane]
@="Quorvane \"relay\" in C:\\Program Files\\Café"
"WriteMiniDumps"=dword:00000001
"MaxDumpFiles"=dword:0000000a
"DumpFolder"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00
"Names"=hex(7):61,00,00,00,62,00,00,00,00,00
"Big"=hex(b):01,02,03,04,05,06,07,08
"Blob"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\
  17,18,19,1a

[HKEY_CURRENT_USER\Software\Quorvane]
"MINIDUMP_TYPE"=dword:00000002

[HKEY_CURRENT_USER\Software\Quorvane\Minidumps]
"Skelvin.exe"=dword:00000004
"MINIDUMP_TYPE"=hex(4):02,00,00,00

"""

ADMINISTRATORS_FILE = r"""Windows Registry Editor Version 5.00
; crash dump settings for this machine: ключ 🔑

[HKEY_LOCAL_MACHINE\Software\Quorvane]
  "WriteMiniDumps" = DWORD:0	
"Old"=dword:1
"Old"=-
"Blob"=hex:AB, cd ,\
    ef

[hkey_current_user\software\QUORVANE\minidumps]
"skelvin.exe"=dword:7

[-HKEY_CURRENT_USER\Software\Quorvane]

[HKEY_CURRENT_USER\Software\Quorvane\Minidumps\Deeper]
"""

VERSION4_FILE = r"""REGEDIT4

[HKEY_CURRENT_USER\Software\Quorvane\Minidumps]
"DumpFolder"=hex(2):25,54,45,4d,50,25,00
"Greeting"="Grüße"
"Skelvin.exe"=dword:00000001
"""


def utf16_with_mark(text):
    return b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le")


def large_shapes():
    """Files of 32 KiB whose long runs a careless loop walks again and again,
    where reading in time that grows with the square of the size passes the
    fuzzer's timeout."""
    header = ("Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software\\Quorvane\\Minidumps]\n")
    yield ("large_hex_list_blank_tail",
           header + '"Skelvin.exe"=hex:' + "0," * 8000 + " \\\n" * 5300 + "\n")
    yield "large_value_lines", header + '@=-\n' * 8100


def registry_seeds():
    """Settings files by seed name."""
    yield "regedit_export_utf16", utf16_with_mark(REGEDIT_EXPORT)
    yield ("regedit_export_utf8_mark_crlf",
           b"\xef\xbb\xbf" + REGEDIT_EXPORT.replace("\n", "\r\n").encode())
    yield "administrators_utf8", ADMINISTRATORS_FILE.encode()
    yield "version4_utf8", VERSION4_FILE.encode()
    yield "version4_utf16", utf16_with_mark(VERSION4_FILE)
    yield "nodumps", (ROOT / "examples" / "nodumps.reg").read_bytes()
    yield "empty", b""
    for seed_name, text in large_shapes():
        yield seed_name, text.encode()


def fixtures():
    """The example relay list and the end-to-end relay lists, by seed name."""
    yield "example", (ROOT / "examples" / "Relays.dat").read_bytes()
    for path in sorted((ROOT / "tests" / "e2e" / "cases").glob("*.dat")):
        yield "e2e_" + path.stem, path.read_bytes()


def descriptions():
    """The example description and the end-to-end ones, by seed name."""
    yield "example", (ROOT / "examples" / "relays.txt").read_bytes()
    for path in sorted((ROOT / "tests" / "e2e" / "cases").glob("*.txt")):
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
    report_seeds = [*SEEDS.items(), *REPORT_SEEDS.items(), *fixtures()]
    write_corpus("relay_report", report_seeds)
    # The describer reads the same relay lists as the report.
    write_corpus("relay_list_describer", report_seeds)
    write_corpus("relay_list_description", descriptions())
    write_corpus("registry_text", registry_seeds())


if __name__ == "__main__":
    main()
