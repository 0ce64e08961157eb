"""Pieces of relay lists for the fixtures: each returns the wire bytes of one
item, so that a fixture is a sum of readable parts plus the few hand-written
bytes that break it. The pieces come from tools/dns_wire.py; what is here is
what the fixtures add to them."""

import functools
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))

from dns_wire import (  # noqa: E402,F401 - the fixtures import these from here
    CLASS_CH,
    CLASS_IN,
    HEADER_SIZE,
    TYPE_A,
    TYPE_SRV,
    name,
    question,
    record,
    service,
    service_data,
)
import dns_wire  # noqa: E402

# Every fixture's header carries the same ID.
header = functools.partial(dns_wire.header, ident=0x4E57)


def relay(owner, target):
    """An SRV record with priority 1, weight 2 and port 3."""
    return service(owner, 1, 2, 3, target)


def relay_block(affiliation, host, port=3, priority=1, weight=2):
    """The printed block of a relay; affiliation and host are bytes."""
    return (
        b"Affiliation: " + affiliation + b"\n"
        b"Name:        " + host + b"\n"
        b"Port:        " + str(port).encode() + b"\n"
        b"Priority:    " + str(priority).encode() + b"\n"
        b"Weight:      " + str(weight).encode() + b"\n"
        b"\n"
    )


def placed(message, offset, item):
    """`message`, padded with zero bytes up to `offset`, then `item` there."""
    assert len(message) <= offset, "item placed inside the message"
    return message + bytes(offset - len(message)) + item


# Many fixtures open with a good record, so that they also show that the
# blocks printed before a failure stay printed.
EAST = service(name("east", "relays"), 10, 60, 7070, name("relay1", "example"))
EAST_BLOCK = relay_block(b"east", b"relay1.example.", port=7070, priority=10, weight=60)
# Where the item after the header and EAST starts.
AFTER_EAST = HEADER_SIZE + len(EAST)
