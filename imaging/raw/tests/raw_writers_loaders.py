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


def shared_prediction(values, vertical):
    """The differences of the Nikon and Pentax prediction: per row, the first
    two columns from the vertical predictors (per row parity), the others
    from the last sample of the same column parity."""
    out = []
    for r, row in enumerate(values):
        diffs = []
        for c, v in enumerate(row):
            if c < 2:
                pred = vertical[r & 1][c]
                vertical[r & 1][c] = v
            else:
                pred = row[c - 2]
            diffs.append(v - pred)
        out.append(diffs)
    return out


NIKON_TREES = [
    [0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12, 0, 0, 0],
    None, None, None, None,
    [0, 1, 4, 2, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 7, 6, 8, 5, 9, 4, 10, 3, 11, 12, 2, 0, 1, 13, 14, 0],
]


def exif_note_tiff(order, entries, make, model, note_for, raw, exif_extra=()):
    """A TIFF raw file: IFD0 with make, model and the raw entries (strip
    offset and count filled in), an Exif directory holding the maker note
    note_for(offset) and exif_extra entries."""
    from raw_writers_makers import TiffAt
    t = TiffAt(order)
    strip_at = t.add_blob(raw)
    note_at = t.here() + (t.here() & 1)
    note = note_for(note_at)
    assert t.add_blob(note) == note_at
    exif = t.add_ifd([(37500, 7, ('at', note_at, len(note)))] + list(exif_extra))
    t.set_first(t.add_ifd([(271, 2, make), (272, 2, model), (273, 4, [strip_at]), (279, 4, [len(raw)]),
                           (277, 3, [1]), (34665, 4, [exif])] + entries))
    return t.data


def nikon_nef(name, picture, bits):
    """Nikon Huffman data (compression 34713), big-endian: the maker note
    ("Nikon" form) has tag 150 pointing at the curve block: version bytes
    P Q, four vertical predictors (2048 each), the point count and the
    curve. 12-bit: P Q = 0x44 0x10, 4096 points, curve[i] = 2i, table 0.
    14-bit: P = 0x46 (no curve is read: the identity), table 2 + 3 = 5.
    Differences are coded as JPEG-style magnitudes with the table's codes,
    bits most significant first."""
    h, w = len(picture), len(picture[0])
    values = mosaic(picture, RGGB, 16 if bits == 12 else 64)
    if bits == 12:
        block = bytes([0x44, 0x10]) + struct.pack('>4HH', 2048, 2048, 2048, 2048, 4096)
        block += struct.pack('>4096H', *[2 * i for i in range(4096)])
        table = NIKON_TREES[0]
        expect = [[2 * v for v in row] for row in values]
    else:
        block = bytes([0x46, 0x30]) + struct.pack('>4HH', 8192, 8192, 8192, 8192, 0)
        table = NIKON_TREES[5]
        expect = values
    codes = rw.canonical_codes(table)
    out = Bits()
    for row in shared_prediction(values, [[8192 if bits == 14 else 2048] * 2 for _ in range(2)]):
        for d in row:
            length, value = rw.magnitude(d)
            out.code(codes, length)
            if length:
                out.put(value, length)
    raw = out.bytes() + bytes(16)

    def note(at):
        e = '>'
        from raw_writers_makers import ifd_bytes
        return b'Nikon\0\x02\x10\0\0' + b'MM\0\x2a' + struct.pack(e + 'I', 8) + ifd_bytes(
            e, [(150, 7, block, len(block))], 8)
    entries = [(256, 4, [w]), (257, 4, [h]), (258, 3, [bits]), (259, 3, [34713]), (262, 3, [32803]),
               (33422, 1, [0, 1, 1, 2])]
    write(name, exif_note_tiff('MM', entries, 'NIKON CORPORATION', 'NIKON D9Q', note, raw))
    write_mosaic(name, expect)


def pentax_pef(name, picture):
    """Pentax Huffman data (compression 65535), big-endian: the maker note
    ("AOC" form: the directory follows the 4-byte head and 2 more bytes;
    offsets count from the TIFF start) has tag 0x220 of 53 bytes: 14 bytes,
    then the 13 codes' starts (each code shifted to 12 bits) and the 13
    lengths (symbol c: the difference length); lengths 2, 3 x 4, 4 ... 11."""
    h, w = len(picture), len(picture[0])
    values = mosaic(picture, RGGB, 16)
    lengths = [2, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11]
    code, starts, codes = 0, [0] * 13, {}
    for length in range(1, 13):
        for sym in range(13):
            if lengths[sym] == length:
                codes[sym] = (code, length)
                starts[sym] = code << (12 - length)
                code += 1
        code <<= 1
    block = bytes(14) + struct.pack('>13H', *starts) + bytes(lengths)
    out = Bits()
    for row in shared_prediction(values, [[0, 0], [0, 0]]):
        for d in row:
            length, value = rw.magnitude(d)
            out.code(codes, length)
            if length:
                out.put(value, length)
    raw = out.bytes() + bytes(16)

    def note(at):
        from raw_writers_makers import ifd_bytes
        return b'AOC\0MM' + ifd_bytes('>', [(0x220, 7, block, len(block))], at + 6)
    entries = [(256, 4, [w]), (257, 4, [h]), (258, 3, [12]), (259, 3, [65535]), (262, 3, [32803]),
               (33422, 1, [0, 1, 1, 2])]
    write(name, exif_note_tiff('MM', entries, 'PENTAX Corporation', 'PENTAX K-QM', note, raw))
    write_mosaic(name, values)


def olympus_orf(name, picture):
    """Olympus adaptive coding: the maker note ("OLYMPUS" form) has tag
    0x2010 (a sub-directory, type 13), which selects the loader; the Exif
    CFA pattern (41730) gives RGGB. The data (7 bytes skipped) codes per
    sample, in two interleaved carries (per column parity): 3 bits (sign,
    2 low bits), the high part as i zero bits and a one (12 zeros: then 16 -
    n bits holding it doubled), then n low bits; n follows the carries.
    Predictions from the samples two left, two up and diagonally."""
    h, w = len(picture), len(picture[0])
    values = mosaic(picture, RGGB, 16)
    out = Bits()
    for r in range(h):
        carries = [[0, 0, 0], [0, 0, 0]]
        for c in range(w):
            carry = carries[c & 1]
            i = 2 if carry[2] < 3 else 0
            nbits = 2 + i
            while nbits < 16 and (carry[0] & 0xFFFF) >> (nbits + i):
                nbits += 1
            if r < 2 and c < 2:
                pred = 0
            elif r < 2:
                pred = values[r][c - 2]
            elif c < 2:
                pred = values[r - 2][c]
            else:
                wv, nv, nw = values[r][c - 2], values[r - 2][c], values[r - 2][c - 2]
                if (wv < nw < nv) or (nv < nw < wv):
                    pred = wv + nv - nw if abs(wv - nw) > 32 or abs(nv - nw) > 32 else (wv + nv) >> 1
                else:
                    pred = wv if abs(wv - nw) > abs(nv - nw) else nv
            residual = values[r][c] - pred
            low, d = residual & 3, residual >> 2
            e = d - carry[1]
            sign = -1 if e < 0 else 0
            k0 = ~e if e < 0 else e
            high = k0 >> nbits
            out.put((4 if sign else 0) | low, 3)
            if high < 12:
                out.put(1, high + 1)
            else:
                out.put(0, 12)
                out.put(high << 1, 16 - nbits)
            out.put(k0 & ((1 << nbits) - 1), nbits)
            carry[0] = k0
            diff = (k0 ^ sign) + carry[1]
            carry[1] = (diff * 3 + carry[1]) >> 5
            carry[2] = 0 if k0 > 16 else carry[2] + 1
    raw = bytes(7) + out.bytes() + bytes(16)

    def note(at):
        from raw_writers_makers import ifd_bytes
        head = b'OLYMPUS\0II\x03\0'
        sub_at = len(head) + 2 + 12 + 4
        sub = ifd_bytes('<', [(0x100, 3, struct.pack('<H', 1), 1)], sub_at)
        return head + ifd_bytes('<', [(0x2010, 13, struct.pack('<I', sub_at), 1)], len(head)) + sub
    entries = [(256, 4, [w]), (257, 4, [h]), (258, 3, [12]), (259, 3, [1]), (262, 3, [32803])]
    cfa = (41730, 7, bytes([2, 0, 2, 0, 0, 1, 1, 2]))
    write(name, exif_note_tiff('II', entries, 'OLYMPUS IMAGING CORP.', 'E-QM1', note, raw, [cfa]))
    write_mosaic(name, values)


def panasonic_rw2(name, picture):
    """Panasonic blocks (tag 280, type 4, gives the loader and the data's
    offset, and the block split 0x2008): 0x4000-byte blocks whose first
    0x2008 bytes are stored after the rest; bits
    are taken downwards from the top of each 16-byte group (read as a
    little-endian number). Per row, groups of 14 samples (width 98): the
    first sample of each column parity is 8 + 4 bits (value >> 4, value &
    15); at i = 2, 5, 8, 11 two bits give the shift sh (0, 1, 2 or 4) of
    the next three samples, each then 8 bits j: 0 keeps the prediction,
    else prediction - (0x80 << sh) (cut to sh bits when negative or when sh
    is 4) + (j << sh). The writer picks per segment the shift that codes the
    picture closest; NAME.mosaic holds what the codes give."""
    h, w = 40, 98
    values = mosaic(tile(picture, h, w), RGGB, 15, 16)
    buf = bytearray(0x4001)
    state = {'pos': 0}

    def put(v, n):
        pos = state['pos'] = (state['pos'] - n) & 0x1FFFF
        byte = (pos >> 3) ^ 0x3FF0
        window = buf[byte] | (buf[byte + 1] << 8)
        window |= (v & ((1 << n) - 1)) << (pos & 7)
        buf[byte], buf[byte + 1] = window & 0xFF, window >> 8

    def coded(p, v, sh):
        base = p - (0x80 << sh)
        if base < 0 or sh == 4:
            base &= (1 << sh) - 1
        j = max(1, min(255, round((v - base) / (1 << sh))))
        with_j = base + (j << sh)
        return (0, p) if abs(p - v) <= abs(with_j - v) else (j, with_j)

    expect = []
    for row in values:
        got = []
        for g in range(0, w, 14):
            pred = [0, 0]
            for i in range(14):
                v = row[g + i]
                if i < 2:
                    put(v >> 4, 8)
                    put(v & 15, 4)
                    pred[i] = v
                    got.append(v)
                    continue
                if i % 3 == 2:
                    segment = row[g + i:g + min(i + 3, 14)]
                    best = None
                    for sh in (0, 1, 2, 4):
                        p, err = list(pred), 0
                        for k, t in enumerate(segment):
                            _, p[(i + k) & 1] = coded(p[(i + k) & 1], t, sh)
                            err += abs(p[(i + k) & 1] - t)
                        if best is None or err < best[0]:
                            best = (err, sh)
                    sh = best[1]
                    put({0: 0, 1: 1, 2: 2, 4: 3}[sh], 2)
                j, pred[i & 1] = coded(pred[i & 1], v, sh)
                put(j, 8)
                got.append(pred[i & 1])
        expect.append(got)
    block = bytes(buf[0x2008:0x4000]) + bytes(buf[0:0x2008])
    t = Tiff('II')
    at = t.add_blob(block)
    t.set_first(t.add_ifd([(271, 2, 'Panasonic'), (272, 2, 'DMC-QM1'), (256, 4, [w]), (257, 4, [h]),
                           (258, 3, [12]), (259, 3, [34316]), (262, 3, [32803]), (277, 3, [1]),
                           (280, 4, [at]), (279, 4, [len(block)])]))
    write(name, t.data)
    write_mosaic(name, expect)


def tiff_one(name, order, make, model, data, entries):
    """A TIFF whose IFD0 holds make, model, the data as its strip and the
    given entries."""
    t = Tiff(order)
    at = t.add_blob(data)
    t.set_first(t.add_ifd([(271, 2, make), (272, 2, model), (273, 4, [at]), (279, 4, [len(data)]),
                           (277, 3, [1])] + entries))
    write(name, t.data)


def sony_arw2(name, picture):
    """Sony ARW2 (compression 32767, one byte a sample in the count): rows of
    16-byte groups, alternately 16 even then 16 odd columns. A group is a
    little-endian 128-bit number: max (11 bits), min (11), the positions of
    max and min (4 + 4), then the 14 other samples as 7-bit steps above min
    shifted by sh (the least of 0-4 with 0x80 << sh above max - min), at bit
    30 on. Samples are 11-bit; the loader stores curve[2v] >> 2 (v >> 1 with
    the identity curve); NAME.mosaic holds that of the coded values."""
    h, w = 40, 96
    values = mosaic(tile(picture, h, w), RGGB, 8)
    expect = [[0] * w for _ in range(h)]
    out = bytearray()
    for y in range(h):
        col = 0
        while col < w - 30:
            cols = [col + 2 * i for i in range(16)]
            pix = [values[y][c] for c in cols]
            mx, mn = max(pix), min(pix)
            imax, imin = pix.index(mx), pix.index(mn)
            if imin == imax:
                imin = (imax + 1) % 16
                mn = pix[imin]
            sh = 0
            while sh < 4 and (0x80 << sh) <= mx - mn:
                sh += 1
            group = mx | mn << 11 | imax << 22 | imin << 26
            bit, got = 30, []
            for i, v in enumerate(pix):
                if i == imax:
                    got.append(mx)
                elif i == imin:
                    got.append(mn)
                else:
                    q = min(0x7F, max(0, round((v - mn) / (1 << sh))))
                    group |= q << bit
                    got.append(min(0x7FF, (q << sh) + mn))
                    bit += 7
            out += group.to_bytes(16, 'little')
            for c, g in zip(cols, got):
                expect[y][c] = g >> 1
            col += 32
            col -= 1 if col & 1 else 31
    tiff_one(name, 'II', 'SONY', 'QM-ARW2', bytes(out),
             [(256, 4, [w]), (257, 4, [h]), (258, 3, [8]), (259, 3, [32767]), (262, 3, [32803])])
    write_mosaic(name, expect)


SONY_ARW_CODES = [0xF11, 0xF10, 0xE0F, 0xD0E, 0xC0D, 0xB0C, 0xA0B, 0x90A, 0x809,
                  0x708, 0x607, 0x506, 0x405, 0x304, 0x303, 0x300, 0x202, 0x201]


def sony_arw(name, picture):
    """Sony ARW column code (compression 32767, a count that fits neither
    other form): identification adds 8 rows to the sensor. Columns from the
    right, in each the even rows then the odd ones; one running sum; each
    difference is a code (the 15-bit table: entry k fills 32768 >> length
    slots in order) giving its bit count, then the bits (JPEG magnitude)."""
    h, w = 40, 64
    rows = h + 8
    values = mosaic(tile(picture, rows, w), RGGB, 16)
    codes, start = {}, 0
    for code in SONY_ARW_CODES:
        length, sym = code >> 8, code & 0xFF
        codes.setdefault(sym, (start >> (15 - length), length))
        start += 32768 >> length
    out = Bits()
    total = 0
    for col in range(w - 1, -1, -1):
        for row in list(range(0, rows, 2)) + list(range(1, rows, 2)):
            d = values[row][col] - total
            total = values[row][col]
            length, value = rw.magnitude(d)
            out.code(codes, length)
            if length:
                out.put(value, length)
    data = out.bytes() + bytes(16)
    tiff_one(name, 'II', 'SONY', 'QM-ARW1', data,
             [(256, 4, [w]), (257, 4, [h]), (258, 3, [12]), (259, 3, [32767]), (262, 3, [32803])])
    write_mosaic(name, values)


def kodak_block(values):
    """One Kodak difference block: the lengths as nibbles (low first), then
    the differences least significant bit first: 16 bits as two bytes when
    the rounded count leaves 4 over 8, then 32 bits at a time, each stored
    as the bytes (bits 8-15, 0-7, 24-31, 16-23)."""
    n = (len(values) + 3) & ~3
    coded = [rw.magnitude(v) for v in values] + [(0, 0)] * (n - len(values))
    out = bytearray()
    for i in range(0, n, 2):
        out.append(coded[i][0] | coded[i + 1][0] << 4)
    acc, nacc = 0, 0
    for length, value in coded:
        acc |= value << nacc
        nacc += length
    held = 16 if (n & 7) == 4 else 0
    chunks = 0
    for length, _ in coded:
        if held < length:
            held += 32
            chunks += 1
        held -= length
    if (n & 7) == 4:
        first = acc & 0xFFFF
        acc >>= 16
        out += bytes([first >> 8, first & 0xFF])
    for _ in range(chunks):
        v = acc & 0xFFFFFFFF
        acc >>= 32
        out += bytes([(v >> 8) & 0xFF, v & 0xFF, v >> 24, (v >> 16) & 0xFF])
    return bytes(out)


def kodak_delta(name, picture):
    """Kodak difference blocks (compression 65000, photometric 32803): per
    row, blocks of up to 256 samples; each sample a difference from the last
    of its column parity in the block (both start at 0)."""
    h, w = len(picture), len(picture[0])
    values = mosaic(picture, RGGB, 16)
    out = bytearray()
    for row in values:
        for col in range(0, w, 256):
            block = row[col:col + 256]
            pred, diffs = [0, 0], []
            for i, v in enumerate(block):
                diffs.append(v - pred[i & 1])
                pred[i & 1] = v
            out += kodak_block(diffs)
    tiff_one(name, 'II', 'KODAK', 'DCS QM', bytes(out) + bytes(16),
             [(256, 4, [w]), (257, 4, [h]), (258, 3, [12]), (259, 3, [65000]), (262, 3, [32803])])
    write_mosaic(name, values)


def kodak_rgb_delta(name, picture):
    """Kodak RGB difference blocks (compression 65000, photometric 2): per
    row, blocks of up to 256 pixels, one block of 3 values a pixel, each a
    difference from the same channel of the pixel before (0 at the block's
    start). NAME.rgb16 holds the 12-bit channels."""
    h, w = len(picture), len(picture[0])
    out = bytearray()
    rgb16 = bytearray(struct.pack('<II', h, w))
    for y in range(h):
        for col in range(0, w, 256):
            prev, diffs = [0, 0, 0], []
            for x in range(col, min(w, col + 256)):
                for c in range(3):
                    v = picture[y][x][c] * 16
                    diffs.append(v - prev[c])
                    prev[c] = v
            out += kodak_block(diffs)
        rgb16 += struct.pack('<%dH' % (3 * w), *[picture[y][x][c] * 16 for x in range(w) for c in range(3)])
    tiff_one(name, 'II', 'KODAK', 'DCS QM', bytes(out) + bytes(16),
             [(256, 4, [w]), (257, 4, [h]), (258, 3, [12]), (259, 3, [65000]), (262, 3, [2])])
    write(name + '.rgb16', rgb16)


KODAK_262_TREES = [[0, 1, 5, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0] + list(range(10)),
                   [0, 3, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0] + list(range(10))]


def kodak_262(name, picture):
    """Kodak 262 (compression 262): big-endian offsets of strips of 32 rows
    ((height + 63) >> 5 of them) at the data's start; each strip a bit stream
    (byte-aligned) of JPEG-style differences of 8-bit samples, coded with
    table (row + column) & 1, each from a chess prediction of the samples
    above and to the left in the strip."""
    h, w = len(picture), len(picture[0])
    values = mosaic(picture, RGGB, 1)
    codes = [rw.canonical_codes(t) for t in KODAK_262_TREES]
    strips = []
    for top in range(0, h, 32):
        buf = []
        out = Bits()
        for row in range(top, min(h, top + 32)):
            for col in range(w):
                pi = len(buf)
                chess = (row + col) & 1
                pi1 = pi - 2 if chess else pi - w - 1
                pi2 = pi - 2 * w if chess else pi - w + 1
                if col <= chess:
                    pi1 = -1
                if pi1 < 0:
                    pi1 = pi2
                if pi2 < 0:
                    pi2 = pi1
                if pi1 < 0 and col > 1:
                    pi1 = pi2 = pi - 2
                pred = 0 if pi1 < 0 else (buf[pi1] + buf[pi2]) >> 1
                v = values[row][col]
                length, bits = rw.magnitude(v - pred)
                out.code(codes[chess], length)
                if length:
                    out.put(bits, length)
                buf.append(v)
        strips.append(out.bytes() + bytes(4))
    count = (h + 63) >> 5
    table_len = 4 * count
    data = bytearray()
    offsets = []
    t = Tiff('II')
    base = 8
    at = base + table_len
    for s in strips:
        offsets.append(at)
        at += len(s)
    while len(offsets) < count:
        offsets.append(at)
    data = struct.pack('>%dI' % count, *offsets) + b''.join(strips)
    strip_at = t.add_blob(data)
    assert strip_at == base
    t.set_first(t.add_ifd([(271, 2, 'KODAK'), (272, 2, 'DCS QM'), (273, 4, [strip_at]), (279, 4, [len(data)]),
                           (277, 3, [1]), (256, 4, [w]), (257, 4, [h]), (258, 3, [8]), (259, 3, [262]),
                           (262, 3, [32803])]))
    write(name, t.data)
    write_mosaic(name, values)


def smal(name, version):
    """SMaL headers (version 6: one segment from the u16 at 16; version 9: a
    segment table at the u32 at 67, hole pattern at 78, end at 88) over
    pseudo-random coded bytes: no writer of the range code; the file checks
    that damaged and arbitrary data decode without harm."""
    import random
    rnd = random.Random(version)
    size = 4096
    data = bytearray(rnd.getrandbits(8) for _ in range(size))
    data[0:2] = b'\0\0'
    data[2] = version
    if version == 6:
        data[3:8] = bytes(5)
        data[8:12] = struct.pack('<I', size)
        data[12:16] = struct.pack('<HH', 40, 48)
        data[16:18] = struct.pack('<H', 64)
    else:
        data[3:7] = struct.pack('<I', size)
        data[7:11] = struct.pack('<I', 100)
        data[11:15] = struct.pack('<HH', 40, 48)
        data[67:71] = struct.pack('<I', 200)
        data[71] = 2
        data[78] = 0x11
        data[88:92] = struct.pack('<I', 3000)
        data[200:216] = struct.pack('<4I', 0, 20, 960, 1500)
    write(name, data)


def phase_one(name, picture, compressed, calibration=b''):
    """Phase One: "IIII", bytes 00 77 61 52 (the "Raw" mark read as a
    little-endian word shifted by 8), the directory's offset; the directory
    (count, a word, 16-byte entries: tag, type, length, data) gives sensor
    48 x 40, picture 44 x 36 at left 2, top 2, the format (1: scrambled
    16-bit rows, key words 0x1234 0xABCD in entry 0x112's data field; 3:
    compressed rows), the raw data offset, the model "P QM" (text "P QM
    camera"), and for compressed data the row offset table (0x21C). A
    compressed row: per 8 columns two length selectors (j zeros and a one,
    then one bit: length table 8 7 6 9 11 10 5 12 14 13 at (j-1)*2 + bit; a
    lone one keeps the length), then per sample n bits b, the prediction of
    its column parity growing by b + 1 - 2^(n-1) (n 14: 16 raw bits); the
    last columns past a multiple of 8 are raw; bits in 32-bit little-endian
    words, most significant first, each row starting a word. Loaded samples
    are 4 x the compressed ones. calibration: a block for tag 0x110."""
    sh, sw, h, w, top, left = 40, 48, 36, 44, 2, 2
    values = mosaic(tile(picture, sh, sw), RGGB, 16)
    lengths = [8, 7, 6, 9, 11, 10, 5, 12, 14, 13]
    if not compressed:
        k1, k2, mask = 0x1234, 0xABCD, 0x5555
        data = bytearray()
        for row in values:
            for c in range(0, sw, 2):
                x0, x1 = row[c], row[c + 1]
                a = (x0 & mask) | (x1 & ~mask & 0xFFFF)
                b = (x1 & mask) | (x0 & ~mask & 0xFFFF)
                data += struct.pack('<HH', a ^ k1, b ^ k2)
        expect = [row[left:left + w] for row in values[top:top + h]]
        rows_table = b''
    else:
        data = bytearray()
        offsets = []
        for row in values:
            offsets.append(len(data))
            out = Bits()
            pred = [0, 0]
            n = [0, 0]
            full = sw & ~7
            for c0 in range(0, sw, 8):
                if c0 < full:
                    for par in range(2):
                        diffs, p = [], pred[par]
                        for c in range(c0 + par, c0 + 8, 2):
                            diffs.append(row[c] - p)
                            p = row[c]
                        choice = next(i for i in (6, 2, 1, 0, 3, 5, 4, 7, 9, 8) if
                                      all(-(1 << (lengths[i] - 1)) + 1 <= d <= (1 << (lengths[i] - 1)) for d in diffs))
                        j, bit = choice // 2 + 1, choice % 2
                        out.put(1, j + 1) if j < 5 else out.put(0, 5)
                        out.put(bit, 1)
                        n[par] = lengths[choice]
                else:
                    n = [14, 14]
                for c in range(c0, min(c0 + 8, sw)):
                    par = c & 1
                    if n[par] == 14:
                        out.put(row[c], 16)
                    else:
                        out.put(row[c] - pred[par] + (1 << (n[par] - 1)) - 1, n[par])
                    pred[par] = row[c]
            stream = out.bytes()
            stream += bytes(-len(stream) % 4) + bytes(4)
            data += b''.join(struct.pack('<I', struct.unpack('>I', stream[i:i + 4])[0]) for i in range(0, len(stream), 4))
        expect = [[4 * v for v in row[left:left + w]] for row in values[top:top + h]]
        rows_table = struct.pack('<%dI' % sh, *offsets)
    model_at = 16
    model = b'P QM camera\0'.ljust(64, b'\0')
    table_at = model_at + len(model)
    calib_at = table_at + len(rows_table)
    raw_at = calib_at + len(calibration)
    entries = [(0x108, 4, 0, sw), (0x109, 4, 0, sh), (0x10A, 4, 0, left), (0x10B, 4, 0, top), (0x10C, 4, 0, w),
               (0x10D, 4, 0, h), (0x10E, 4, 0, 3 if compressed else 1), (0x10F, 4, 0, raw_at),
               (0x112, 4, 4, 0xABCD1234), (0x301, 2, 12, model_at)]
    if compressed:
        entries.append((0x21C, 4, len(rows_table), table_at))
    if calibration:
        entries.append((0x110, 4, len(calibration), calib_at))
    directory = struct.pack('<II', len(entries), 0) + b''.join(struct.pack('<IIII', *e) for e in entries)
    dir_at = raw_at + len(data)
    head = b'IIII' + bytes([0, 0x77, 0x61, 0x52]) + struct.pack('<I', dir_at) + bytes(4)
    write(name, head + model + rows_table + calibration + bytes(data) + directory)
    write_mosaic(name, expect)
    return expect


def phase_one_calibrated(name, picture):
    """Phase One (scrambled) with a calibration block: "II", a word, the
    directory's offset at 8; entries 0x41A (a polynomial p0..p3 = 100, 0, 0,
    0: every sample + 100) and 0x400 (a defect list: one defective pixel,
    type 129, at raw column 12, row 10)."""
    block = bytearray(b'II' + bytes(6) + struct.pack('<I', 16) + bytes(4))
    poly_at, defect_at = 16 + 8 + 24, 16 + 8 + 24 + 16
    block += struct.pack('<II', 2, 0) + struct.pack('<III', 0x41A, 16, poly_at) + struct.pack('<III', 0x400, 8, defect_at)
    block += struct.pack('<4f', 100, 0, 0, 0)
    block += struct.pack('<4H', 12, 10, 129, 0)
    loaded = phase_one(name, picture, False, bytes(block))
    h, w = len(loaded), len(loaded[0])
    expect = [[v + 100 for v in row] for row in loaded]
    y, x = 10 - 2, 12 - 2
    color = [[0, 1], [1, 2]][y & 1][x & 1]
    dirs = [(-1, -1), (-1, 1), (1, -1), (1, 1), (-2, 0), (0, -2), (0, 2), (2, 0), (-2, -2), (-2, 2), (2, -2), (2, 2)]
    first = 0 if color == 1 else 4
    total = sum(expect[y + dy][x + dx] if 0 <= y + dy < h and 0 <= x + dx < w else 0 for dy, dx in dirs[first:first + 8])
    expect[y][x] = (total + 4) >> 3
    write_mosaic(name, expect)


def main():
    rose = rw.read_rgb('rose.rgb', 70, 46)
    odd = [row[:61] for row in rose[:45]]
    cr2('slices.cr2', rose)
    dng_tiles('tiles.dng', 'II', odd, 1)
    dng_tiles('tiles_mm.dng', 'MM', odd, 1)
    dng_tiles('tiles_linear.dng', 'II', odd, 3)
    hasselblad('pairs.3fr', rose)
    nikon_nef('nikon12.nef', odd, 12)
    nikon_nef('nikon14.nef', odd, 14)
    pentax_pef('pentax.pef', odd)
    olympus_orf('olympus.orf', rose)
    panasonic_rw2('panasonic.rw2', rose)
    sony_arw2('sony2.arw', rose)
    sony_arw('sony1.arw', rose)
    kodak_delta('kodak_delta.dcr', odd)
    kodak_rgb_delta('kodak_rgb.dcr', odd)
    kodak_262('kodak262.dcr', rose)
    smal('smal6.raw', 6)
    smal('smal9.raw', 9)
    phase_one('phase1.iiq', rose, False)
    phase_one('phase1c.iiq', rose, True)
    phase_one_calibrated('phase1cal.iiq', rose)


if __name__ == '__main__':
    main()
