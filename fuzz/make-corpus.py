#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the seed inputs of fuzz/corpus/: whole exchanges of the program's
requests as the PLC answers them, and a few damaged ones. Run it again after
changing the input layout of a target (see the comment at the top of each
fuzz_*.cpp)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DLE = 0x10


def double(b):
    out = bytearray()
    for x in b:
        out.append(x)
        if x == DLE:
            out.append(DLE)
    return bytes(out)


def block_reply(start, words):
    u = bytes([0, start >> 8, start & 0xFF]) + bytes(8) + bytes([words >> 8, words & 0xFF])
    return double(u) + b"\x10\x03"


def data_reply(data):
    return bytes(5) + double(data) + b"\x10\x03"


def replies(start, words, data, write):
    r = [b"\x10\x06", b"\x02", b"\x16\x10\x03", b"\x10\x06\x02", block_reply(start, words),
         b"\x02", b"\x12\x10\x03"]
    if write:
        r += [b"\x10\x06", b"\x02", b"\x16\x10\x03", b"\x10\x06\x02"]
    else:
        r += [b"\x10\x06", b"\x02", b"\x16\x10\x03", b"\x10\x06\x02", data_reply(data),
              b"\x02", b"\x12\x10\x03"]
    return r


QUIET8 = bytes([0x47])


def deliver(b, piece=64):
    out = bytearray()
    for i in range(0, len(b), piece):
        chunk = b[i:i + piece]
        out.append(len(chunk) - 1)
        out += chunk
    return bytes(out)


def header(write, db, dw, n, data=b"", level=3):
    kind = (1 if write else 0) | (level << 1)
    h = bytes([kind, db, (dw >> 8) & 0xFF, dw & 0xFF, (n >> 8) & 0xFF, n & 0xFF])
    return h + (data if write else b"")


def exchange(write, db, dw, words_or_bytes, data, start, reported, level=3, piece=64, mangle=None):
    out = bytearray(header(write, db, dw, words_or_bytes, data if write else b"", level))
    out += QUIET8
    for i, r in enumerate(replies(start, reported, data, write)):
        if mangle:
            r = mangle(i, r)
        out += deliver(r, piece) + QUIET8
    return bytes(out)


def dle_data(words):
    return bytes((0x10 + i % 3) for i in range(2 * words))


def write_seed(target, name, content):
    with open(os.path.join(HERE, "corpus", target, name), "wb") as f:
        f.write(content)


main_poll = dle_data(15)
seeds = {
    "read-main-poll": exchange(False, 10, 9, 15, main_poll, 0x2000, 29),
    "read-main-poll-level1": exchange(False, 10, 9, 15, main_poll, 0x2000, 29, level=0),
    "read-clock-bytewise": exchange(False, 9, 39, 6, bytes(range(12)), 0x1810, 50, piece=1),
    "read-track": exchange(False, 31, 0, 52, dle_data(52), 0x3000, 57, piece=7),
    "read-db-too-short": exchange(False, 10, 9, 15, main_poll, 0x2000, 28),
    "write-test-blanks": exchange(True, 5, 10, 39, b" " * 39, 0x1000, 95),
    "write-track-times": exchange(True, 31, 4, 96, dle_data(48), 0x3000, 57),
    "read-nak": exchange(False, 10, 9, 15, main_poll, 0x2000, 29,
                         mangle=lambda i, r: b"\x10\x15" if i == 3 else r),
    "read-extra-byte": exchange(False, 10, 9, 15, main_poll, 0x2000, 29,
                                mangle=lambda i, r: r + b"\x03" if i == 11 else r),
    "read-short-data": exchange(False, 10, 9, 15, main_poll, 0x2000, 29,
                                mangle=lambda i, r: r[:5] + r[7:] if i == 11 else r),
    "two-requests": exchange(False, 10, 9, 15, main_poll, 0x2000, 29) + b"\xb3"
    + exchange(True, 9, 33, 10, bytes([0x25, 0x12, 0x10, 0x10, 0x04, 0x05, 0x20, 0x00, 0x30, 0x00]), 0x1800, 50),
    "read-nested-and-timeout": header(False, 10, 9, 15) + QUIET8 + deliver(b"\x10\x06") + b"\xb1\xb2\x80",
    "read-device-lost": header(False, 10, 9, 15) + QUIET8 + deliver(b"\x10\x06") + QUIET8 + b"\xb0",
    # The time-out, or the loss of the adapter, between the last
    # acknowledgement and the end of the request.
    "read-timeout-after-last-ack": exchange(False, 10, 9, 15, main_poll, 0x2000, 29)[:-1] + b"\x40\x80",
    "read-lost-after-last-ack": exchange(False, 10, 9, 15, main_poll, 0x2000, 29)[:-1] + b"\x40\xb0",
    "write-timeout-after-last-ack": exchange(True, 5, 10, 39, b" " * 39, 0x1000, 95)[:-1] + b"\x40\x80",
}
for name, content in seeds.items():
    write_seed("fuzz_link", name, content)

for name, content in {
    "dle-runs": b"\x10\x10\x10\x03\x10\x10\x10\x10\x00\x10",
    "reply-tail": b"\x00\x00\x00\x00\x00\x10\x10\x10\x03",
    "plain": b"heating plant",
}.items():
    write_seed("fuzz_dle", name, content)

for name, content in {
    "bytes-and-time": b"\x02\xff\x10" + "12:34:56".encode("utf-16-le") + bytes([12, 34, 56, 0x02, 0xa9]),
    "zeros": bytes(32),
}.items():
    write_seed("fuzz_convert", name, content)
