"""Writes DNS messages (RFC 1035 section 4; SRV data, RFC 2782) piece by
piece for the scripts that make relay lists: the robustness fixtures, the
differential test, the fuzz seeds and the benchmark lists.

Every function returns the wire bytes of one item, so a message is the sum
of its pieces and the offset of an item is the length of what comes before
it (which is how compression pointers find their targets). The pieces are
well formed; a fixture that breaks one field adds its hand-written bytes to
them. Nothing here reads a message back: the tests check the tool against
decoders of their own.

Import it with this folder on sys.path; the scripts add it themselves.
"""

import struct

# ID, flags, QDCOUNT, ANCOUNT, NSCOUNT, ARCOUNT.
HEADER_SIZE = 12
# TYPE, CLASS, TTL, RDLENGTH after a record's owner name.
RECORD_FIXED_SIZE = 10
# PRIORITY, WEIGHT, PORT before an SRV record's target name.
SERVICE_FIXED_SIZE = 6

TYPE_A = 1
TYPE_TXT = 16
TYPE_SRV = 33
CLASS_IN = 1
CLASS_CH = 3

# Bits of the flags word.
REPLY = 0x8000
AUTHORITATIVE = 0x0400
TRUNCATED = 0x0200
RECURSION_DESIRED = 0x0100
RECURSION_AVAILABLE = 0x0080

ROOT_LABEL = b"\x00"
MAX_LABEL_LENGTH = 63
# A compression pointer: two bytes, the top two bits set and the other 14 an
# offset from the message's first byte.
POINTER_TAG = 0xC000
MAX_POINTER_OFFSET = 0x3FFF

# Every record's; the tool never reads it.
TTL = 3600


def label(text):
    """One label: its length byte, then `text` (str or bytes) of 1 to 63
    bytes. Raises ValueError for any other length."""
    text = text.encode() if isinstance(text, str) else bytes(text)
    if not 1 <= len(text) <= MAX_LABEL_LENGTH:
        raise ValueError(f"a label of {len(text)} bytes")
    return bytes([len(text)]) + text


def compression_pointer(offset):
    """A pointer to `offset`; raises ValueError when 14 bits cannot hold it."""
    if not 0 <= offset <= MAX_POINTER_OFFSET:
        raise ValueError(f"pointer to offset {offset}")
    return struct.pack(">H", POINTER_TAG | offset)


def name(*labels, pointer=None):
    """A name: `labels` (str or bytes) in order, then the root label, or a
    compression pointer to the offset `pointer`. No labels and no pointer
    give the root name."""
    tail = ROOT_LABEL if pointer is None else compression_pointer(pointer)
    return b"".join(label(text) for text in labels) + tail


def header(flags=REPLY, questions=0, answers=0, authorities=0, additionals=0, ident=0):
    """The 12-byte header. The counts are written as given, whatever the
    message holds after it."""
    return struct.pack(">6H", ident, flags, questions, answers, authorities, additionals)


def question(owner, question_type=TYPE_SRV, question_class=CLASS_IN):
    """A question: the name `owner` (wire bytes), then TYPE and CLASS."""
    return owner + struct.pack(">2H", question_type, question_class)


def record(owner, record_type, record_class, rdata, rdata_length=None):
    """A resource record: the name `owner` (wire bytes), the fixed fields
    with TTL 3600, then `rdata`. RDLENGTH is the length of `rdata` unless
    `rdata_length` gives another value, for fixtures that break that field."""
    if rdata_length is None:
        rdata_length = len(rdata)
    return owner + struct.pack(">HHIH", record_type, record_class, TTL, rdata_length) + rdata


def service_data(priority, weight, port, target):
    """SRV data: PRIORITY, WEIGHT, PORT, then the name `target` (wire bytes)."""
    return struct.pack(">3H", priority, weight, port) + target


def service(owner, priority, weight, port, target, record_class=CLASS_IN):
    """An SRV record of `record_class`."""
    return record(owner, TYPE_SRV, record_class, service_data(priority, weight, port, target))
