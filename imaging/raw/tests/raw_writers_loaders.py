#!/usr/bin/env python3
"""Test-only writers of the compressed raw layouts: lossless JPEG (Canon
slices, DNG tiles, the pair-coded form), and the predictive Huffman and
other coded layouts. Each writes NAME and NAME.mosaic (see raw_writers.py);
full-colour layouts write NAME.rgb16 (u32 rows, u32 cols, then three u16 per
position).

Usage: raw_writers_loaders.py OUTDIR   (after raw_writers.py: uses its inputs)
"""
import os
import struct
import sys

import raw_writers as rw
from raw_writers import RGGB, Tiff, mosaic, pack16, tile, write, write_mosaic

OUT = sys.argv[1]
rw.OUT = OUT


class Bits:
    """A bit stream, most significant bit first."""

    def __init__(self):
        self.bits = []

    def put(self, value, n):
        self.bits.extend((value >> (n - 1 - i)) & 1 for i in range(n))

    def code(self, codes, symbol):
        self.put(*codes[symbol])

    def bytes(self, stuff=False, fill=0):
        bits = self.bits + [fill] * (-len(self.bits) % 8)
        out = bytearray()
        for i in range(0, len(bits), 8):
            b = int(''.join(map(str, bits[i:i + 8])), 2)
            out.append(b)
            if stuff and b == 0xFF:
                out.append(0)
        return bytes(out)


# One table for every difference length 0-16: three codes of 2 bits, then
# one code of each length 3-16 (a JPEG-style source: 16 counts, symbols).
LJ_TABLE = [0, 3] + [1] * 14 + list(range(17))


def ljpeg_header(rows, cols, comps, bits, predictor=1):
    sof = struct.pack('>BHHB', bits, rows, cols, comps) + b''.join(bytes([c + 1, 0x11, 0]) for c in range(comps))
    dht = bytes([0]) + bytes(LJ_TABLE)
    sos = bytes([comps]) + b''.join(bytes([c + 1, 0]) for c in range(comps)) + bytes([predictor, 0, 0])
    return (b'\xff\xd8' + b'\xff\xc3' + struct.pack('>H', len(sof) + 2) + sof + b'\xff\xc4' +
            struct.pack('>H', len(dht) + 2) + dht + b'\xff\xda' + struct.pack('>H', len(sos) + 2) + sos)


def ljpeg(rows, comps, bits):
    """A lossless JPEG (SOF3, one Huffman table, predictor 1: the sample to
    the left, the first column from the first column of the row above,
    starting at 2^(bits - 1)); rows hold columns x comps interleaved samples."""
    cols = len(rows[0]) // comps
    codes = rw.canonical_codes(LJ_TABLE)
    out = Bits()
    first = [1 << (bits - 1)] * comps
    for row in rows:
        for col in range(cols):
            for c in range(comps):
                v = row[col * comps + c]
                pred = first[c] if col == 0 else row[(col - 1) * comps + c]
                if col == 0:
                    first[c] = v
                length, value = rw.magnitude(v - pred)
                out.code(codes, length)
                if length:
                    out.put(value, length)
    return ljpeg_header(len(rows), cols, comps, bits) + out.bytes(stuff=True, fill=1) + b'\xff\xd9'


def cr2(name, picture):
    """Canon lossless-JPEG raw (a CR2's raw directory): make "Canon", the raw
    directory has no bits-per-sample tag, so identification takes the size
    from the JPEG header (columns x components by rows); compression 6; the
    slice tag 50752 = (2, 32, 32): the sensor (40 x 96, 12-bit RGGB) is cut
    into two slices of 32 columns and a last of 32, each stored top to
    bottom, one after the other, in one JPEG of 40 rows of 48 two-component
    columns."""
    sh, sw, n, w, last = 40, 96, 2, 32, 32
    values = mosaic(tile(picture, sh, sw), RGGB, 16)
    seq = []
    for s in range(n + 1):
        x0, width = s * w, (last if s == n else w)
        for r in range(sh):
            seq.extend(values[r][x0:x0 + width])
    rows = [seq[i * sw:(i + 1) * sw] for i in range(sh)]
    jpeg = ljpeg(rows, 2, 12)
    t = Tiff('II')
    at = t.add_blob(jpeg)
    t.set_first(t.add_ifd([(271, 2, 'Canon'), (272, 2, 'Canon EOS QS'), (259, 3, [6]), (273, 4, [at]),
                           (279, 4, [len(jpeg)]), (50752, 3, [n, w, last])]))
    write(name, t.data)
    write_mosaic(name, values)


def dng_tiles(name, order, picture, samples):
    """A DNG (version 1.1) with lossless-JPEG tiles of 32 x 32 (compression 7,
    tags 322-325) over a picture that is not a multiple of the tile size: the
    tiles at the right and bottom edges are padded. samples 1: a 12-bit CFA
    mosaic (RGGB), each tile one JPEG of 16 two-component columns; samples 3:
    LinearRaw, each tile 32 three-component columns (NAME.rgb16)."""
    h, w = len(picture), len(picture[0])
    ts = 32
    t = Tiff(order)
    if samples == 1:
        values = mosaic(picture, RGGB, 16)
        grid = values
    else:
        grid = [[picture[y][x][c] * 16 for x in range(w) for c in range(3)] for y in range(h)]
    offsets, counts = [], []
    for ty in range(0, h, ts):
        for tx in range(0, w, ts):
            rows = []
            for y in range(ty, ty + ts):
                yy = min(y, h - 1)
                row = []
                for x in range(tx, tx + ts):
                    xx = min(x, w - 1)
                    row.extend(grid[yy][xx * samples:(xx + 1) * samples])
                rows.append(row)
            jpeg = ljpeg(rows, 2 if samples == 1 else 3, 12)
            offsets.append(t.add_blob(jpeg))
            counts.append(len(jpeg))
    entries = [(254, 4, [0]), (256, 4, [w]), (257, 4, [h]), (258, 3, [12] * samples), (259, 3, [7]),
               (271, 2, 'Quillmarten'), (272, 2, 'Tiled'), (277, 3, [samples]), (322, 4, [ts]), (323, 4, [ts]),
               (324, 4, offsets), (325, 4, counts), (50706, 1, [1, 1, 0, 0])]
    if samples == 1:
        entries += [(262, 3, [32803]), (33421, 3, [2, 2]), (33422, 1, [0, 1, 1, 2]), (50710, 1, [0, 1, 2])]
        write_mosaic(name, values)
    else:
        entries += [(262, 3, [34892])]
        out = bytearray(struct.pack('<II', h, w))
        for y in range(h):
            out += struct.pack('<%dH' % (3 * w), *grid[y])
        write(name + '.rgb16', out)
    t.set_first(t.add_ifd(entries))
    write(name, t.data)


def hasselblad(name, picture):
    """Hasselblad pair coding: make "Hasselblad"; the raw directory (no
    bits-per-sample tag, compression 6) points at a lossless-JPEG header (40
    rows of 48 two-component columns, so a 40 x 96 sensor) used only for its
    table; after it, per row, per pair of columns: two codes (the two
    difference lengths), then the two differences (JPEG-style magnitudes);
    each row's two predictors start at 0x8000. The bits are packed most
    significant first into 32-bit words stored little-endian."""
    sh, sw = 40, 96
    values = mosaic(tile(picture, sh, sw), RGGB, 150, 0x5000)
    codes = rw.canonical_codes(LJ_TABLE)
    out = Bits()
    for row in values:
        pred = [0x8000, 0x8000]
        for x in range(0, sw, 2):
            coded = []
            for c in range(2):
                coded.append(rw.magnitude(row[x + c] - pred[c]))
                pred[c] = row[x + c]
            for length, _ in coded:
                out.code(codes, length)
            for length, value in coded:
                if length:
                    out.put(value, length)
    stream = out.bytes()
    stream += bytes(-len(stream) % 4) + bytes(8)
    words = b''.join(struct.pack('<I', struct.unpack('>I', stream[i:i + 4])[0]) for i in range(0, len(stream), 4))
    data = ljpeg_header(sh, sw // 2, 2, 16) + words
    t = Tiff('II')
    at = t.add_blob(data)
    t.set_first(t.add_ifd([(271, 2, 'Hasselblad'), (272, 2, 'H-QM'), (259, 3, [6]), (273, 4, [at]),
                           (279, 4, [len(data)])]))
    write(name, t.data)
    write_mosaic(name, values)


def main():
    rose = rw.read_rgb('rose.rgb', 70, 46)
    odd = [row[:61] for row in rose[:45]]
    cr2('slices.cr2', rose)
    dng_tiles('tiles.dng', 'II', odd, 1)
    dng_tiles('tiles_mm.dng', 'MM', odd, 1)
    dng_tiles('tiles_linear.dng', 'II', odd, 3)
    hasselblad('pairs.3fr', rose)


main()
