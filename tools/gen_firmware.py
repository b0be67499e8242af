#!/usr/bin/env python3
"""Writes flasher/app/firmware.hex, the stand-in firmware the kit carries until a maker
drops in the device's real build.

The output is deterministic and has the record layout the flasher relies on: one program
area from 0x000000 to 0x00F7FB with a single unprogrammed byte at 0x00F17F, seven one-byte
configuration records, 16-byte records with a fixed number of shorter ones, and no 0xFF data
byte in program memory (so the loaded image can be checked by counting non-blank bytes).

Usage: tools/gen_firmware.py [output]   (default: flasher/app/firmware.hex)
"""

import pathlib
import sys

PROGRAM_END = 0x00F7FC  # one past the last program byte
GAP = 0x00F17F  # the one byte left unprogrammed
RESET_TARGET = 0x000040
CONFIG = [(0x01, 0x08), (0x02, 0x1E), (0x03, 0x81), (0x05, 0x81), (0x06, 0x00),
          (0x08, 0x0F), (0x09, 0xC0)]

FULL_RECORDS = 3923
SHORT_RECORDS = 99
# Program memory splits into two runs around the gap. Short records per run and their byte
# totals are chosen so that 16-byte records fill the rest exactly: the first run holds 61823
# bytes (687 in short records), the second 1660 (28 in short records).
SHORT_IN_FIRST_RUN, SHORT_BYTES_FIRST_RUN = 88, 687
SHORT_IN_SECOND_RUN, SHORT_BYTES_SECOND_RUN = 4, 28


class Lcg:
    """Small fixed-seed generator so every run writes the same file."""

    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % bound


def short_lengths(rng, count, total, first=None):
    """`count` lengths in 1..15 summing to `total`, spread deterministically."""
    lengths = [rng.next(15) + 1 for _ in range(count)]
    if first is not None:
        lengths[0] = first
    free = list(range(1 if first is not None else 0, count))
    i = 0
    while sum(lengths) != total:
        k = free[i % len(free)]
        if sum(lengths) < total and lengths[k] < 15:
            lengths[k] += 1
        elif sum(lengths) > total and lengths[k] > 1:
            lengths[k] -= 1
        i += 1
    return lengths


def run_layout(rng, shorts, full_count):
    """Record lengths of one run: the short records interleaved with the 16-byte ones, the
    first short record leading and the last closing the run."""
    layout = [shorts[0]]
    middle = shorts[1:-1]
    full_left = full_count
    for n, length in enumerate(middle):
        slots_left = len(middle) - n + 1
        take = full_left // slots_left + rng.next(5) - 2
        take = max(0, min(full_left, take))
        layout += [16] * take
        full_left -= take
        layout.append(length)
    layout += [16] * full_left
    layout.append(shorts[-1])
    return layout


def program_bytes(rng, length):
    data = bytearray(rng.next(256) for _ in range(length))
    # A blank byte would be indistinguishable from "no data" in the loaded image.
    return bytes(b if b != 0xFF else 0x12 for b in data)


def reset_record():
    w = RESET_TARGET // 2
    goto = [w & 0xFF, 0xEF, (w >> 8) & 0xFF, 0xF0 | ((w >> 16) & 0x0F)]
    return bytes(goto + [0x00, 0x00])  # NOP pads the vector to its six bytes


def record(rtype, offset, data):
    body = bytes([len(data), offset >> 8, offset & 0xFF, rtype]) + data
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper()


def build_lines():
    rng = Lcg(0x7A1D)
    first_shorts = short_lengths(rng, SHORT_IN_FIRST_RUN, SHORT_BYTES_FIRST_RUN, first=6)
    second_shorts = short_lengths(rng, SHORT_IN_SECOND_RUN, SHORT_BYTES_SECOND_RUN)
    first_full = (GAP - SHORT_BYTES_FIRST_RUN) // 16
    second_full = (PROGRAM_END - GAP - 1 - SHORT_BYTES_SECOND_RUN) // 16

    image = bytearray(program_bytes(rng, PROGRAM_END))
    image[0:6] = reset_record()

    lines = [record(0x04, 0, b"\x00\x00")]
    for start, lengths in ((0, run_layout(rng, first_shorts, first_full)),
                           (GAP + 1, run_layout(rng, second_shorts, second_full))):
        address = start
        for length in lengths:
            lines.append(record(0x00, address, bytes(image[address:address + length])))
            address += length
    lines.append(record(0x04, 0, b"\x00\x30"))
    lines += [record(0x00, offset, bytes([value])) for offset, value in CONFIG]
    lines.append(record(0x01, 0, b""))
    return lines


def parse(line):
    raw = bytes.fromhex(line[1:])
    assert line[0] == ":" and line == line.upper(), line
    assert raw[0] == len(raw) - 5 and sum(raw) & 0xFF == 0, line
    return raw[3], (raw[1] << 8) | raw[2], raw[4:-1]


def check_shape(lines):
    assert len(lines) == 4025, len(lines)
    records = [parse(line) for line in lines]
    assert records[0] == (0x04, 0, b"\x00\x00")
    assert records[-1] == (0x01, 0, b"") and lines[-1] == ":00000001FF"
    assert records[-9] == (0x04, 0, b"\x00\x30")
    data = [r for r in records if r[0] == 0x00]
    assert sum(1 for r in data if len(r[2]) == 16) == FULL_RECORDS
    assert sum(1 for r in data if 1 <= len(r[2]) <= 15) == SHORT_RECORDS
    assert len(data) == FULL_RECORDS + SHORT_RECORDS
    assert [r[1:] for r in records[-8:-1]] == [(o, bytes([v])) for o, v in CONFIG]
    assert records[1][1] == 0 and records[1][2] == reset_record()

    covered = {}
    for rtype, offset, payload in records[1:-9]:
        assert rtype == 0x00
        for i, b in enumerate(payload):
            assert offset + i not in covered
            covered[offset + i] = b
    expected = set(range(PROGRAM_END)) - {GAP}
    assert set(covered) == expected
    assert len(covered) == 63483
    assert 0xFF not in covered.values()


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "flasher/app/firmware.hex"
    lines = build_lines()
    out.write_text("".join(line + "\n" for line in lines), encoding="ascii", newline="\n")
    check_shape(out.read_text(encoding="ascii").splitlines())
    print(f"{out}: {len(lines)} lines")


if __name__ == "__main__":
    main()
