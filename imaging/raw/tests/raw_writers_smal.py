#!/usr/bin/env python3
"""Test-only writer of SMaL files whose samples are coded, value for value,
with the camera's adaptive range code; each with NAME.mosaic.

The code: per sample three symbols (tables 0, 1, 2; the sign and low bits,
the middle bits, the high bits of the byte difference from the last sample
of the same column parity). Each table is a row of falling thresholds on a
0-64 scale over the current interval; a symbol narrows the interval to its
slot, the interval is doubled until it holds at least 128 values (one fresh
bit each), and the table adapts after every symbol. The encoder follows the
same arithmetic with an unbounded low end, so the final low end itself is
the code value; its bits go out most significant first. After eight ones in
a row the reader takes the next bit as a carry into them: the writer never
needs a carry, so it puts a 0 there.

Usage: raw_writers_smal.py OUTDIR   (reads OUTDIR/rose.rgb 70x46)
"""
import struct
import sys

import raw_writers as rw
from raw_writers import RGGB, mosaic, write, write_mosaic

OUT = sys.argv[1]
rw.OUT = OUT

TABLES = [[7, 7, 0, 0, 63, 55, 47, 39, 31, 23, 15, 7, 0],
          [7, 7, 0, 0, 63, 55, 47, 39, 31, 23, 15, 7, 0],
          [3, 3, 0, 0, 63, 47, 31, 15, 0, 0, 0, 0, 0]]


class RangeCoder:
    def __init__(self):
        self.hist = [list(t) for t in TABLES]
        self.high = 0xFF
        self.low = 0
        self.nbits = 8  # bits of the code value the reader holds

    def symbol(self, s, b):
        h = self.hist[s]
        q = self.high >> 4
        low = h[b + 5] * q >> 2
        top = h[b + 4] * q >> 2 if b else self.high
        assert top > low and (b == 0 or h[b + 4] > h[b + 5]), (s, b, h)
        self.high = top - low
        n = 0
        while self.high << n < 128:
            n += 1
        self.low = (self.low + low) << n
        self.high <<= n
        self.nbits += n
        # The table adapts as the reader's does.
        nxt = h[1]
        h[2] += 1
        if h[2] > h[3]:
            nxt = (nxt + 1) & h[0]
            h[3] = ((h[nxt + 4] - h[nxt + 5]) >> 2) & 0xFF
            h[2] = 1
        slot = h[1]
        if h[slot + 4] - h[slot + 5] > 1:
            if b < slot:
                for i in range(b, slot):
                    h[i + 5] -= 1
            elif nxt <= b:
                for i in range(slot, b):
                    h[i + 5] += 1
        h[1] = nxt

    def sample(self, diff):
        """Three symbols for a byte difference: table 2 has four slots, so
        up to 127 goes as it is, larger ones as the negation of their
        complement, and 128 as a negated 0."""
        neg = diff > 127
        d = (-diff) & 0x7F if neg else diff
        self.symbol(0, (d & 3) | (4 if neg else 0))
        self.symbol(1, (d >> 2) & 7)
        self.symbol(2, d >> 5)

    def data(self):
        bits = format(self.low, '0%db' % self.nbits) if self.nbits else ''
        assert len(bits) == self.nbits
        out, ones = [], 0
        for c in bits:
            out.append(c)
            ones = ones + 1 if c == '1' else 0
            if ones == 8:
                out.append('0')
                ones = 0
        out += ['0'] * (-len(out) % 8)
        s = ''.join(out)
        # The reader stops changing samples within 12 bytes of a segment's end.
        return bytes(int(s[i:i + 8], 2) for i in range(0, len(s), 8)) + bytes(16)


def is_hole(holes, row, h):
    return holes >> ((row - h) & 7) & 1


def code_segment(values, first, end, holes):
    """Codes positions first..end-1 (the reader's walk: at an even position
    of a hole row it skips the next two)."""
    h, w = len(values), len(values[0])
    coder, pred = RangeCoder(), [0, 0]
    p = first
    while p < end:
        v = values[p // w][p % w]
        coder.sample((v - pred[p & 1]) & 0xFF)
        pred[p & 1] = v
        if not p & 1 and is_hole(holes, p // w, h):
            p += 2
        p += 1
    return coder.data()


def repaired(values, holes):
    """What the reader leaves: hole positions filled from their neighbours
    (rows 2 to h-3), the rest of them 0."""
    h, w = len(values), len(values[0])
    out = [row[:] for row in values]
    for y in range(h):
        if is_hole(holes, y, h):
            for x in range(w):
                if x % 4 in (1, 2):
                    out[y][x] = 0

    def median4(a, b, c, d):
        return (a + b + c + d - min(a, b, c, d) - max(a, b, c, d)) >> 1

    for y in range(2, h - 2):
        if not is_hole(holes, y, h):
            continue
        for x in range(1, w - 1, 4):
            out[y][x] = median4(out[y - 1][x - 1], out[y - 1][x + 1], out[y + 1][x - 1], out[y + 1][x + 1])
        for x in range(2, w - 2, 4):
            if is_hole(holes, y - 2, h) or is_hole(holes, y + 2, h):
                out[y][x] = (out[y][x - 2] + out[y][x + 2]) >> 1
            else:
                out[y][x] = median4(out[y][x - 2], out[y][x + 2], out[y - 2][x], out[y + 2][x])
    return out


def smal6(name, values):
    """Version 6: one segment, its file position (less one) in the u16 at 16."""
    h, w = len(values), len(values[0])
    data = code_segment(values, 0, h * w, 0)
    at = 32
    size = at + 1 + len(data)
    head = bytearray(at + 1)
    head[2] = 6
    head[8:16] = struct.pack('<IHH', size, h, w)
    head[16:18] = struct.pack('<H', at)
    write(name, bytes(head) + data)
    write_mosaic(name, values)


def smal9(name, values, holes, rows_per_segment):
    """Version 9: the raw data offset at 7, the segment table's offset and
    count at 67 and 71, the hole pattern at 78, the data's end at 88 (file
    positions in the table and at 88 count from the raw data offset)."""
    h, w = len(values), len(values[0])
    starts = list(range(0, h, rows_per_segment))
    base, table_at = 160, 96
    blobs, pairs, at = [], [], 0
    for i, row in enumerate(starts):
        end = starts[i + 1] * w if i + 1 < len(starts) else h * w
        blob = code_segment(values, row * w, end, holes)
        pairs += [row * w, at]
        blobs.append(b'\0' + blob)  # each segment's data starts one byte past its position
        at += len(blob) + 1
    size = base + at
    head = bytearray(base)
    head[2] = 9
    head[3:15] = struct.pack('<IIHH', size, base, h, w)
    head[67:72] = struct.pack('<IB', table_at, len(starts))
    head[78] = holes
    head[88:92] = struct.pack('<I', at)
    head[table_at:table_at + 8 * len(starts)] = struct.pack('<%dI' % (2 * len(starts)), *pairs)
    write(name, bytes(head) + b''.join(blobs))
    write_mosaic(name, repaired(values, holes))


def main():
    rose = rw.read_rgb('rose.rgb', 70, 46)
    values = mosaic([row[:64] for row in rose[:46]], RGGB, 1)
    smal6('smal6_coded.raw', values)
    # Hole rows 4 apart (pattern bits 0 and 4), three segments of 16 rows.
    smal9('smal9_coded.raw', values, 0x11, 16)


main()
