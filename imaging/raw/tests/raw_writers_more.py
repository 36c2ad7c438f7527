#!/usr/bin/env python3
"""Test-only writers of the remaining maker layouts, each with NAME.mosaic
(see raw_writers.py).

- Sony SRF (a TIFF naming a "DSC-V3"; its sensor rows of 3168 big-endian
  16-bit samples at 787392, 59 masked columns first): the rows are XORed
  with the SRF key stream (see sony_stream) from a key kept in a 40-byte
  block at 164600, itself XORed with a stream from the key at 200896 + 4 x
  the byte at 200896 (big-endian).

- Kodak YCbCr difference blocks (compression 65000, photometric 6): per
  pair of rows, blocks of up to 128 columns; per two columns six values: the
  four luma differences (top row left, right, bottom row left, right; each
  from the luma before it in its row, 0 at the block's start), then the
  blue and red chroma differences (from the pair before). Pixels are
  luma + (cr, g, cb) with g = -((cb + cr + 2) >> 2).
- Kodak YRGB (a headerless 460800-byte C603v file, 640 x 480): per pair of
  rows 640 luma bytes, 640 bytes of (cb, cr) + 128 per two columns, 640 luma
  bytes; pixels as above, limited to 0-255 (NAME.rgb16 holds them before the
  camera's gamma curve).

- Nikon split files (compression 34713, 12-bit, curve block version 0x44
  0x20): 257 curve points every 16 values (linearly interpolated between),
  and at byte 562 of the block the split row: rows before it use the
  lossless table 0, rows from it table 1, whose differences of 6 to 10 bits
  keep only their high bits (the low ones are read as the middle of what
  they cover).

- Canon small raw (a CR2 whose raw directory has no bits-per-sample tag: a
  15-bit lossless JPEG of three components, the first sampled 2 x 1, read
  as groups of two lumas, blue and red chroma, each chroma stored + 16384),
  with the maker note of raw_writers_makers.canon_note (model id 0x80000261,
  reduced-raw scales 900, 512, 700): chroma of odd columns is the mean of
  its neighbours, then pixels are the camera's YCbCr conversion scaled by
  the reduced-raw scales (/ 1024).

Full-colour layouts write NAME.rgb16 (u32 rows, u32 cols, three u16 per
position) instead of NAME.mosaic.

Usage: raw_writers_more.py OUTDIR   (reads OUTDIR/rose.rgb 70x46, smooth.rgb 96x64)
"""
import struct
import sys

import raw_writers as rw
from raw_writers import Tiff, write, write_mosaic
from raw_writers_loaders import Bits, exif_note_tiff, kodak_block, shared_prediction, tiff_one

OUT = sys.argv[1]
rw.OUT = OUT
M = 0xFFFFFFFF


def sony_stream(key):
    """The SRF key stream: 32-bit words whose big-endian bytes XOR the data."""
    s = [0] * 128
    for i in range(4):
        key = (key * 48828125 + 1) & M
        s[i] = key
    s[3] = (s[3] << 1 | (s[0] ^ s[2]) >> 31) & M
    for i in range(4, 127):
        s[i] = ((s[i - 4] ^ s[i - 2]) << 1 | (s[i - 3] ^ s[i - 1]) >> 31) & M
    p = 127
    while True:
        s[p & 127] = s[(p + 1) & 127] ^ s[(p + 65) & 127]
        yield s[p & 127]
        p += 1


def xor_stream(data, stream):
    out = bytearray(data)
    for i in range(0, len(out) - len(out) % 4, 4):
        word = next(stream)
        for b in range(4):
            out[i + b] ^= (word >> (24 - 8 * b)) & 0xFF
    return bytes(out)


def sony_srf(name, picture):
    h, sw, crop, w = 32, 3168, 59, 3109
    key1, key2 = 0x5EED1234, 0x0BADCAFE
    rows = []
    for y in range(h):
        row = [64] * crop
        for x in range(sw - crop):
            px = picture[y * len(picture) // h][x * len(picture[0]) // w if x < w else len(picture[0]) - 1]
            row.append(px[(x + y) % 3] * 60 + (x * 7 + y) % 40)
        rows.append(row)
    t = Tiff('II')
    t.set_first(t.add_ifd([(256, 4, [sw]), (257, 4, [h]), (258, 3, [16]), (259, 3, [1]), (271, 2, 'SONY'),
                           (272, 2, 'DSC-V3'), (273, 4, [787392]), (277, 3, [1]), (279, 4, [h * sw * 2])]))
    data = bytearray(t.data) + bytes(787392 - len(t.data))
    data[200896] = 10
    data[200896 + 40:200896 + 44] = struct.pack('>I', key1)
    head = bytearray(40)
    head[22:26] = struct.pack('<I', key2)
    data[164600:164640] = xor_stream(bytes(head), sony_stream(key1))
    stream = sony_stream(key2)
    for row in rows:
        data += xor_stream(struct.pack('>%dH' % sw, *row), stream)
    write(name, bytes(data))
    write_mosaic(name, [row[crop:crop + w] for row in rows])


def ycc(pixels, scale, ylimit):
    """Luma of each pixel and the chroma of the group: the group's mean
    blue and red minus green; luma = green - g, limited to 0..ylimit."""
    n = len(pixels)
    mean = [sum(p[c] for p in pixels) * scale // n for c in range(3)]
    cb, cr = mean[2] - mean[1], mean[0] - mean[1]
    g = -((cb + cr + 2) >> 2)
    lumas = [min(max(p[1] * scale - g, 0), ylimit) for p in pixels]
    return lumas, cb, cr, g


def write_rgb16(name, rows):
    out = bytearray(struct.pack('<II', len(rows), len(rows[0])))
    for row in rows:
        for px in row:
            out += struct.pack('<3H', *px)
    write(name + '.rgb16', out)


def kodak_ycc_delta(name, picture):
    h, w = len(picture), len(picture[0])
    out, rgb = bytearray(), [[None] * w for _ in range(h)]
    for row in range(0, h, 2):
        for col in range(0, w, 128):
            length = min(128, w - col)
            diffs, prev_y, prev_c = [], [0, 0], [0, 0]
            for i in range(0, length, 2):
                x = col + i
                spots = [(row + j, x + k) for j in range(2) for k in range(2)]
                lumas, cb, cr, g = ycc([picture[y][xx] for y, xx in spots], 2, 1023)
                for j in range(2):
                    for k in range(2):
                        v = lumas[j * 2 + k]
                        diffs.append(v - prev_y[j])
                        prev_y[j] = v
                        y, xx = spots[j * 2 + k]
                        rgb[y][xx] = tuple(min(max(v + d, 0), 0xFFF) for d in (g + cr, g, g + cb))
                diffs += [cb - prev_c[0], cr - prev_c[1]]
                prev_c = [cb, cr]
            out += kodak_block(diffs)
    tiff_one(name, 'II', 'KODAK', 'DCS QM', bytes(out) + bytes(16),
             [(256, 4, [w]), (257, 4, [h]), (258, 3, [12]), (259, 3, [65000]), (262, 3, [6])])
    write_rgb16(name, rgb)


def kodak_yrgb(name, picture):
    h, w = 480, 640
    out, rgb = bytearray(), [[None] * w for _ in range(h)]
    for row in range(0, h, 2):
        lines = [bytearray(w), bytearray(w), bytearray(w)]
        for x in range(0, w, 2):
            spots = [(row + j, x + k) for j in range(2) for k in range(2)]
            pixels = [picture[y * len(picture) // h][xx * len(picture[0]) // w] for y, xx in spots]
            lumas, cb, cr, g = ycc(pixels, 1, 255)
            cb, cr = max(min(cb, 127), -128), max(min(cr, 127), -128)
            g = -((cb + cr + 2) >> 2)
            lines[1][x], lines[1][x + 1] = cb + 128, cr + 128
            for n, (y, xx) in enumerate(spots):
                v = min(max(pixels[n][1] - g, 0), 255)
                lines[0 if y == row else 2][xx] = v
                rgb[y][xx] = tuple(min(max(v + d, 0), 255) for d in (g + cr, g, g + cb))
        out += lines[0] + lines[1] + lines[2]
    assert len(out) == 460800
    write(name, bytes(out))
    write_rgb16(name, rgb)


NIKON_LOSSLESS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12, 0, 0, 0]
NIKON_LOSSY = [0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0x39, 0x5A, 0x38, 0x27, 0x16, 5, 4, 3, 2, 1, 0, 11,
               12, 12, 0, 0]


def nikon_split(name, picture):
    h, w, split = len(picture), len(picture[0]), 20
    target = rw.mosaic(picture, rw.RGGB, 15, 100)
    points = [int(16383 * (i / 256) ** 0.6) for i in range(257)]
    curve = [(points[i // 16] * (16 - i % 16) + points[min(i // 16 + 1, 256)] * (i % 16)) // 16 for i in range(4096)]
    block = bytes([0x44, 0x20]) + struct.pack('>4HH', 2048, 2048, 2048, 2048, 257)
    block += struct.pack('>257H', *points)
    block += bytes(562 - len(block)) + struct.pack('>H', split)
    lossless, lossy = rw.canonical_codes(NIKON_LOSSLESS), rw.canonical_codes(NIKON_LOSSY)
    by_length = {s & 15: s for s in NIKON_LOSSY[16:]}
    out, vertical, decoded = Bits(), [[2048, 2048], [2048, 2048]], []
    for r, row in enumerate(target):
        horizontal, got = [0, 0], []
        for c, v in enumerate(row):
            pred = vertical[r & 1][c] if c < 2 else horizontal[c & 1]
            length, bits = rw.magnitude(v - pred)
            if r < split:
                out.code(lossless, length)
                if length:
                    out.put(bits, length)
                diff = v - pred
            else:
                symbol = by_length[length]
                shift = symbol >> 4
                out.code(lossy, symbol)
                diff = 0
                if length:
                    q = bits >> shift
                    out.put(q, length - shift)
                    diff = ((q << 1) + 1) << shift >> 1
                    if not diff & (1 << (length - 1)):
                        diff -= (1 << length) - (0 if shift else 1)
            if c < 2:
                vertical[r & 1][c] += diff
            horizontal[c & 1] = pred + diff
            got.append(curve[min(max(pred + diff, 0), 0x3FFF)])
        decoded.append(got)
    raw = out.bytes() + bytes(16)

    def note(at):
        from raw_writers_makers import ifd_bytes
        return b'Nikon\0\x02\x10\0\0' + b'MM\0\x2a' + struct.pack('>I', 8) + ifd_bytes(
            '>', [(150, 7, block, len(block))], 8)
    entries = [(256, 4, [w]), (257, 4, [h]), (258, 3, [12]), (259, 3, [34713]), (262, 3, [32803]),
               (33422, 1, [0, 1, 1, 2])]
    write(name, exif_note_tiff('MM', entries, 'NIKON CORPORATION', 'NIKON D9Q', note, raw))
    write_mosaic(name, decoded)
    # How far the lossy rows are from the picture (for the test's bound).
    worst = max(abs(curve[t] - d) for tr, dr in zip(target[split:], decoded[split:]) for t, d in zip(tr, dr))
    assert worst < 200, worst


def small_raw(name, picture):
    from raw_writers_loaders import LJ_TABLE
    from raw_writers_makers import TiffAt, canon_note
    h, w = len(picture), len(picture[0])
    groups = []
    for y in range(h):
        row = []
        for x in range(0, w, 2):
            a, b = picture[y][x], picture[y][x + 1]
            cb = ((a[2] + b[2]) - (a[1] + b[1])) * 16
            cr = ((a[0] + b[0]) - (a[1] + b[1])) * 16
            row.append((a[1] * 64, b[1] * 64, cb, cr))
        groups.append(row)
    codes = rw.canonical_codes(LJ_TABLE)
    out = Bits()
    first = [1 << 14] * 4
    for row in groups:
        last = None
        for g, group in enumerate(row):
            stored = [group[0], group[1], group[2] + 16384, group[3] + 16384]
            for c, v in enumerate(stored):
                if c < 2 and (g or c):
                    pred = last
                elif g:
                    pred = row[g - 1][c] + (16384 if c >= 2 else 0)
                else:
                    pred = first[c]
                    first[c] = v
                if c < 2:
                    last = v
                length, bits = rw.magnitude(v - pred)
                out.code(codes, length)
                if length:
                    out.put(bits, length)
    sof = struct.pack('>BHHB', 15, h, w, 3) + bytes([1, 0x21, 0, 2, 0x11, 0, 3, 0x11, 0])
    dht = bytes([0]) + bytes(LJ_TABLE)
    sos = bytes([3, 1, 0, 2, 0, 3, 0, 1, 0, 0])
    jpeg = (b'\xff\xd8\xff\xc3' + struct.pack('>H', len(sof) + 2) + sof + b'\xff\xc4' +
            struct.pack('>H', len(dht) + 2) + dht + b'\xff\xda' + struct.pack('>H', len(sos) + 2) + sos +
            out.bytes(stuff=True, fill=1) + b'\xff\xd9')
    t = TiffAt('II')
    jpeg_at = t.add_blob(jpeg)
    note_at = t.here() + (t.here() & 1)
    note = canon_note(note_at)
    assert t.add_blob(note) == note_at
    exif = t.add_ifd([(37500, 7, ('at', note_at, len(note)))])
    t.set_first(t.add_ifd([(259, 3, [6]), (271, 2, 'Canon'), (272, 2, 'Canon EOS QS'), (273, 4, [jpeg_at]),
                           (279, 4, [len(jpeg)]), (34665, 4, [exif])]))
    write(name, t.data)
    # What the loader makes of it.
    scale, hue = [900, 512, 700], 8
    rgb = []
    for y in range(h):
        line = []
        for x in range(w):
            g = groups[y][x // 2]
            if x % 2 == 0 or x == w - 1:
                cb, cr = groups[y][x // 2][2], groups[y][x // 2][3]
            else:
                cb = (g[2] + groups[y][x // 2 + 1][2] + 1) >> 1
                cr = (g[3] + groups[y][x // 2 + 1][3] + 1) >> 1
            luma = g[x % 2]
            cb, cr = cb * 4 + hue, cr * 4 + hue
            v = [luma + ((200 * cb + 22929 * cr) >> 14), luma + ((-5640 * cb - 11751 * cr) >> 14),
                 luma + ((29040 * cb - 101 * cr) >> 14)]
            line.append(tuple(min(max((v[c] * scale[c]) >> 10, 0), 65535) for c in range(3)))
        rgb.append(line)
    write_rgb16(name, rgb)


def main():
    rose = rw.read_rgb('rose.rgb', 70, 46)
    smooth = rw.read_rgb('smooth.rgb', 96, 64)
    sony_srf('sony.srf', rose)
    kodak_ycc_delta('kodak_ycc.dcr', [row[:68] for row in rose])
    kodak_yrgb('kodak_yrgb.raw', smooth)
    nikon_split('nikon_split.nef', [row[:61] for row in rose[:45]])
    small_raw('sraw.cr2', [row[:64] for row in smooth[:40]])


main()
