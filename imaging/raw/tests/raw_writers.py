#!/usr/bin/env python3
"""Test-only writers of camera RAW layouts, one per container family the
decoder's loaders read. Each takes a known picture (8-bit RGB from
ImageMagick), mosaics it by the camera's colour pattern, packs it as the
loader expects and adds the identifying structures. Beside each file it writes
NAME.mosaic: what the loader must produce, value for value, before white
balance:  u32 rows, u32 cols (little-endian), then rows x cols u16 values,
row by row (the sample of each visible position).

Usage: raw_writers.py OUTDIR   (reads OUTDIR/smooth.rgb 96x64, rose.rgb 70x46,
                                OUTDIR/preview.jpg and OUTDIR/grey.rgb 64x48)
"""
import os
import struct
import sys

OUT = sys.argv[1] if len(sys.argv) > 1 else '.'


def read_rgb(name, w, h):
    data = open(os.path.join(OUT, name), 'rb').read()
    assert len(data) == w * h * 3, name
    return [[data[(y * w + x) * 3:(y * w + x) * 3 + 3] for x in range(w)] for y in range(h)]


def write(name, data):
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)


def write_mosaic(name, rows):
    out = bytearray(struct.pack('<II', len(rows), len(rows[0])))
    for row in rows:
        out += struct.pack('<%dH' % len(row), *row)
    write(name + '.mosaic', out)


# Colour filter patterns as 2 x 2 tables of channel numbers (0 R, 1 G, 2 B).
RGGB = [[0, 1], [1, 2]]
GRBG = [[1, 0], [2, 1]]


def mosaic(picture, pattern, scale, offset=0):
    """One value per position: the pattern's channel of the picture, scaled
    from 8 bits (v * scale + offset)."""
    return [[picture[y][x][pattern[y & 1][x & 1]] * scale + offset for x in range(len(picture[0]))]
            for y in range(len(picture))]


# ---------------------------------------------------------------- TIFF -----
class Tiff:
    """A TIFF file builder: directories of (tag, type, values) entries and
    blobs placed after them. Layout: 8-byte header ("II" or "MM", 42, offset of
    the first directory), then each directory (u16 count, 12-byte entries
    sorted by tag, u32 next), then the data of values over 4 bytes and the
    blobs, in the order they were added."""
    TYPES = {1: 'B', 2: 'B', 3: 'H', 4: 'I', 5: 'II', 7: 'B', 9: 'i', 10: 'ii', 11: 'f', 12: 'd'}
    SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 7: 1, 9: 4, 10: 8, 11: 4, 12: 8}

    def __init__(self, order):
        self.e = '<' if order == 'II' else '>'
        self.order = order
        self.data = bytearray(b'\0' * 8)

    def pack(self, fmt, *values):
        return struct.pack(self.e + fmt, *values)

    def here(self):
        return len(self.data)

    def add_blob(self, blob):
        while len(self.data) & 1:
            self.data += b'\0'
        at = len(self.data)
        self.data += blob
        return at

    def value_bytes(self, type_, values):
        if type_ == 2:
            raw = values.encode() + b'\0' if isinstance(values, str) else bytes(values)
            return raw, len(raw)
        if type_ == 7:
            return bytes(values), len(values)
        if type_ in (5, 10):
            flat = [v for pair in values for v in pair]
            return self.pack(self.TYPES[type_][0] * len(flat), *flat), len(values)
        return self.pack(self.TYPES[type_] * len(values), *values), len(values)

    def add_ifd(self, entries, next_offset=0):
        """entries: list of (tag, type, values); a value of the form
        ('offset-of', blob) stores a blob and points at it (type 4)."""
        resolved = []
        for tag, type_, values in sorted(entries, key=lambda e: e[0]):
            raw, count = self.value_bytes(type_, values)
            resolved.append((tag, type_, count, raw))
        ifd_at = self.add_blob(b'')
        size = 2 + 12 * len(resolved) + 4
        self.data += b'\0' * size
        out = bytearray(self.pack('H', len(resolved)))
        for tag, type_, count, raw in resolved:
            if len(raw) <= 4:
                field = raw + b'\0' * (4 - len(raw))
            else:
                field = self.pack('I', self.add_blob(raw))
            out += self.pack('HHI', tag, type_, count) + field
        out += self.pack('I', next_offset)
        self.data[ifd_at:ifd_at + size] = out
        return ifd_at

    def set_first(self, ifd_at):
        self.data[0:8] = self.order.encode() + self.pack('HI', 42, ifd_at)

    def set_next(self, ifd_at, next_ifd):
        count = struct.unpack(self.e + 'H', self.data[ifd_at:ifd_at + 2])[0]
        at = ifd_at + 2 + 12 * count
        self.data[at:at + 4] = self.pack('I', next_ifd)


def pack16(values, e):
    return struct.pack(e + '%dH' % len(values), *values)


def pack_msb(values, bits):
    """Samples as one bit stream, most significant bit first, zero-padded to a byte."""
    acc, n, out = 0, 0, bytearray()
    for v in values:
        acc = (acc << bits) | v
        n += bits
        while n >= 8:
            n -= 8
            out.append((acc >> n) & 0xFF)
    if n:
        out.append((acc << (8 - n)) & 0xFF)
    return bytes(out)


def tiff_raw(name, order, picture, bits, make, model, pattern=RGGB, orientation=None, preview=None):
    """A TIFF raw file: IFD0 holds make, model and the raw image (compression
    1, photometric 32803 CFA, CFA pattern 33422 with the 2 x 2 pattern bytes in
    row order); 16-bit samples are words in the file's order (the unpacked
    loader), 12-bit samples a most-significant-first bit stream whose rows
    follow each other without padding (the bit-packed loader, unit 8 bits).
    With a preview, IFD0's sub-directory (tag 330) is the JPEG (new subfile
    type 1, compression 7, 3 samples of 8 bits, smaller than the raw image)."""
    h, w = len(picture), len(picture[0])
    t = Tiff(order)
    values = mosaic(picture, pattern, 16 if bits == 12 else 257)
    flat = [v for row in values for v in row]
    strip = pack16(flat, t.e) if bits == 16 else pack_msb(flat, 12)
    strip_at = t.add_blob(strip)
    raw_entries = [
        (256, 4, [w]), (257, 4, [h]), (258, 3, [bits]), (259, 3, [1]), (262, 3, [32803]),
        (271, 2, make), (272, 2, model), (273, 4, [strip_at]), (277, 3, [1]), (279, 4, [len(strip)]),
        (33422, 1, [pattern[0][0], pattern[0][1], pattern[1][0], pattern[1][1]]),
    ]
    if orientation:
        raw_entries.append((274, 3, [orientation]))
    if preview is None:
        t.set_first(t.add_ifd(raw_entries))
    else:
        jpeg, pw, ph = preview
        jpeg_at = t.add_blob(jpeg)
        sub = t.add_ifd([(254, 4, [1]), (256, 4, [pw]), (257, 4, [ph]), (258, 3, [8, 8, 8]), (259, 3, [7]),
                         (262, 3, [6]), (273, 4, [jpeg_at]), (277, 3, [3]), (279, 4, [len(jpeg)])])
        t.set_first(t.add_ifd(raw_entries + [(254, 4, [0]), (330, 4, [sub])]))
    write(name, t.data)
    write_mosaic(name, values)


def dng(name, order, picture, bits, pattern=RGGB, samples=1, black=0, white=None, active=None, ratio=None,
        cast=(1, 1, 1)):
    """A DNG: DNGVersion 1.1.0.0 (tag 50706), uncompressed. CFA files (one
    sample) carry pattern 33422 and plane colours 50710; LinearRaw files (three
    samples) none. 16-bit samples are words, other depths a bit stream whose
    rows start on a byte (the loader resets its bit reader per row). Optional:
    BlackLevel 50714, WhiteLevel 50717, DefaultScale 50718 (pixel width over
    height), ActiveArea 50829 (top, left, bottom, right) with a margin of
    black samples around the picture. `cast` multiplies the channels (a colour
    cast for the white balance test)."""
    h, w = len(picture), len(picture[0])
    t = Tiff(order)
    top, left = (active[0], active[1]) if active else (0, 0)
    sh, sw = h + (2 * top if active else 0), w + (2 * left if active else 0)
    scale = (1 << bits) - 1
    if samples == 1:
        values = [[min(scale, black + int(picture[y][x][pattern[y & 1][x & 1]] * cast[pattern[y & 1][x & 1]] * scale / 255 * 0.9))
                   for x in range(w)] for y in range(h)]
        full = [[black] * sw for _ in range(sh)]
        for y in range(h):
            full[top + y][left:left + w] = values[y]
        rows = [full[y] for y in range(sh)]
    else:
        rows = [[min(scale, black + int(picture[y][x][c] * cast[c] * scale / 255 * 0.9)) for x in range(w) for c in range(3)]
                for y in range(h)]
        values = None
    if bits == 16:
        strip = b''.join(pack16(r, t.e) for r in rows)
    else:
        strip = b''.join(pack_msb(r, bits) for r in rows)
    strip_at = t.add_blob(strip)
    entries = [
        (256, 4, [sw]), (257, 4, [sh]), (258, 3, [bits] * samples), (259, 3, [1]),
        (262, 3, [32803 if samples == 1 else 34892]), (271, 2, 'Quillmarten'), (272, 2, 'Test DNG'),
        (273, 4, [strip_at]), (277, 3, [samples]), (279, 4, [len(strip)]), (50706, 1, [1, 1, 0, 0]),
        (50717, 4, [white if white else scale]),
    ]
    if samples == 1:
        entries += [(33421, 3, [2, 2]), (33422, 1, [pattern[0][0], pattern[0][1], pattern[1][0], pattern[1][1]]),
                    (50710, 1, [0, 1, 2])]
    if black:
        entries.append((50714, 4, [black]))
    if active:
        entries.append((50829, 4, [top, left, top + h, left + w]))
    if ratio:
        entries.append((50718, 5, [(ratio[0], 1), (ratio[1], 1)]))
    t.set_first(t.add_ifd(entries))
    write(name, t.data)
    if values is not None:
        write_mosaic(name, values)


# ------------------------------------------------------- headerless dumps ---
def tile(picture, h, w):
    """The picture repeated to fill h x w (headerless sensors are large)."""
    ph, pw = len(picture), len(picture[0])
    return [[picture[y % ph][x % pw] for x in range(w)] for y in range(h)]


def powershot_a460(name, picture):
    """Canon PowerShot A460: exactly 6553440 bytes, no header. Sensor 1968 x
    2664 samples of 10 bits packed most significant first in 16-bit
    little-endian units (3330 bytes a row, rows from offset 0); the visible
    picture is 1960 x 2616 from row 4, column 4 (RGGB from there); the masked
    columns hold black 32."""
    sh, sw, h, w, top, left = 1968, 2664, 1960, 2616, 4, 4
    pic = tile(picture, h, w)
    values = mosaic(pic, RGGB, 4)
    out = bytearray()
    for r in range(sh):
        y = r - top
        row = [32] * sw
        if 0 <= y < h:
            row[left:left + w] = values[y]
        stream = pack_msb(row, 10)
        for i in range(0, len(stream), 2):  # each 16-bit unit's bytes least significant first
            out += bytes((stream[i + 1], stream[i]))
    assert len(out) == 6553440
    write(name, out)
    write_mosaic(name, values)


def nikon_e5000(name, picture):
    """Nikon E5000: exactly 7438336 bytes, no header. 1924 x 2576 samples of 12
    bits, most significant first in bytes (3864 bytes a row); rows are stored
    as two halves: the even picture rows from offset 0, the odd ones from
    (file size / 8) * 4 = 3719168. Four colours, pattern 0xB4B4B4B4: row 0 is
    channel 0, 1, row 1 channel 3, 2 (the picture's G, R / G, B here, so that
    colours pass through)."""
    h, w = 1924, 2576
    pic = tile(picture, h, w)
    channel_of = [[0, 1], [3, 2]]
    source = [1, 0, 2, 1]  # channel -> picture component
    values = [[pic[y][x][source[channel_of[y & 1][x & 1]]] * 16 for x in range(w)] for y in range(h)]
    out = bytearray(7438336)
    half = 3719168
    for y in range(h):
        at = (y // 2) * 3864 if y % 2 == 0 else half + (y // 2) * 3864
        out[at:at + 3864] = pack_msb(values[y], 12)
    write(name, out)
    write_mosaic(name, values)


def stv680(name, picture):
    """ST Micro STV680 VGA: exactly 311696 bytes, no header: 484 rows of 644
    bytes from offset 0, one 8-bit sample each; pattern 0x16161616 (row 0:
    B G, row 1: G R); black 16; the picture is mirrored top to bottom."""
    h, w = 484, 644
    pic = tile(picture, h, w)
    pattern = [[2, 1], [1, 0]]
    values = [[16 + pic[y][x][pattern[y & 1][x & 1]] * 239 // 255 for x in range(w)] for y in range(h)]
    out = bytearray(311696)
    for y in range(h):
        out[y * w:(y + 1) * w] = bytes(values[y])
    write(name, out)
    write_mosaic(name, values)


def nokia(name, picture):
    """The 00 01 00 01 00 40 layout: bytes 6-13 make, 14-21 model, 22-37 second
    model text, u16 data offset 64, u16 unused, u16 sensor width, u16 sensor
    height, all big-endian (the first word, 0x0001, is no byte-order mark). Data: per row width * 5 / 4 bytes, each 5 bytes
    four 10-bit samples: bytes 0-3 the high 8 bits, byte 4 the low 2 bits of
    sample k at bits 2k. Model "N95": rows above row 2 are black (8); pattern 0x61616161
    (row 0: G R, row 1: B G)."""
    h, w, top = len(picture), len(picture[0]) & ~3, 2
    pattern = [[1, 0], [2, 1]]
    values = [[picture[y][x][pattern[y & 1][x & 1]] * 4 + 3 for x in range(w)] for y in range(h)]
    head = bytearray(64)
    head[0:6] = b'\0\1\0\1\0\x40'
    head[6:14] = b'NOKIA\0\0\0'
    head[14:22] = b'N95\0\0\0\0\0'
    head[38:46] = struct.pack('>HHHH', 64, 0, w, h + top)
    out = bytearray(head)
    for r in range(h + top):
        row = [8] * w if r < top else values[r - top]
        for i in range(0, w, 4):
            g = row[i:i + 4]
            out += bytes([v >> 2 for v in g]) + bytes([sum((v & 3) << (2 * k) for k, v in enumerate(g))])
    write(name, out)
    write_mosaic(name, values)


def kodak_dc120(name, picture):
    """Kodak DC120 in a TIFF: make "KODAK", model "DC120", an 8-bit raw image
    of 848 x 976 whose strip holds, per row, 848 bytes rotated: column x is
    byte (x + shift) mod 848 with shift = row * m + a, (a, m) by row mod 4:
    (0, 162), (636, 192), (424, 187), (212, 92). Pattern 0x61616161."""
    h, w = 976, 848
    pic = tile(picture, h, w)
    pattern = [[1, 0], [2, 1]]
    values = [[pic[y][x][pattern[y & 1][x & 1]] for x in range(w)] for y in range(h)]
    shifts = [(0, 162), (636, 192), (424, 187), (212, 92)]
    strip = bytearray()
    for y in range(h):
        a, m = shifts[y & 3]
        shift = y * m + a
        row = bytearray(w)
        for x in range(w):
            row[(x + shift) % w] = values[y][x]
        strip += row
    t = Tiff('II')
    at = t.add_blob(bytes(strip))
    t.set_first(t.add_ifd([(256, 4, [w]), (257, 4, [h]), (258, 3, [8]), (259, 3, [1]), (271, 2, 'KODAK'),
                           (272, 2, 'DC120'), (273, 4, [at]), (277, 3, [1]), (279, 4, [len(strip)])]))
    write(name, t.data)
    write_mosaic(name, values)


def write_full(name, picture, scale):
    """NAME.rgb16: u32 rows, u32 cols, then rows x cols x 3 u16 (R, G, B) expected."""
    out = bytearray(struct.pack('<II', len(picture), len(picture[0])))
    for row in picture:
        for px in row:
            out += struct.pack('<3H', *(v * scale for v in px))
    write(name + '.rgb16', out)


def sinar_4shot(name, picture):
    """Sinar four-shot TIFF: make "Sinar", tag 324 with 4 offsets (one per
    shot; the loader's position table), 16-bit big-endian samples, sensor one
    row and column larger than the picture. Shot k holds the mosaic sample of
    each raw position shifted by (k >> 1, k & 1); the result is full colour
    (channel = the pattern colour of the raw position, pattern 0x94949494
    completed as R G / G B with the second green as colour 3)."""
    h, w = len(picture), len(picture[0])
    sh, sw = h + 1, w + 1
    t = Tiff('MM')
    offsets = []
    for k in range(4):
        dy, dx = k >> 1 & 1, k & 1
        vals = []
        for r in range(sh):
            for c in range(sw):
                y, x = r - dy, c - dx
                ch = [[0, 1], [1, 2]][r & 1][c & 1]
                vals.append(picture[y][x][ch] * 64 if 0 <= y < h and 0 <= x < w else 0)
        offsets.append(t.add_blob(pack16(vals, '>')))
    t.set_first(t.add_ifd([(256, 4, [sw]), (257, 4, [sh]), (258, 3, [16]), (259, 3, [1]), (271, 2, 'Sinar'),
                           (272, 2, '4shot'), (277, 3, [1]), (324, 4, offsets)]))
    write(name, t.data)
    write_full(name, picture, 64)


def imacon(name, picture):
    """Imacon three-channel data in a TIFF: tag 46275 (byte blob of the pixel
    data, whose count is width x height x 6) and tag 46279 (the header: 78
    skipped bytes, u32 sensor width, height, left and right margins, top and
    bottom margins, 52 skipped bytes, three float multipliers, 114 skipped
    bytes, u16 orientation code x 128). Samples: three 16-bit words a pixel in
    the file's order."""
    h, w = len(picture), len(picture[0])
    t = Tiff('II')
    pixels = pack16([picture[y][x][c] * 256 for y in range(h) for x in range(w) for c in range(3)], '<')
    header = bytearray(78) + struct.pack('<6I', w, h, 0, 0, 0, 0) + bytearray(52) + struct.pack('<3f', 1, 1, 1) \
        + bytearray(114) + struct.pack('<H', 0)
    t.set_first(t.add_ifd([(256, 4, [w]), (257, 4, [h]), (258, 3, [16]), (46275, 7, list(pixels)),
                           (46279, 7, list(header))]))
    write(name, t.data)
    write_full(name, picture, 256)


CRW_FIRST = [0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
             0x04, 0x03, 0x05, 0x06, 0x02, 0x07, 0x01, 0x08, 0x09, 0x00, 0x0A, 0x0B, 0xFF]
CRW_SECOND = [0, 2, 2, 2, 1, 4, 2, 1, 2, 5, 1, 1, 0, 0, 0, 139] + [int(v, 16) for v in (
    '03 04 02 05 01 06 07 08 12 13 11 14 09 15 22 00 21 16 0A F0 23 17 24 31 32 18 19 33 25 41 34 42 35 51 36 37 38 '
    '29 79 26 1A 39 56 57 28 27 52 55 58 43 76 59 77 54 61 F9 71 78 75 96 97 49 B7 53 D7 74 B6 98 47 48 95 69 99 91 '
    'FA B8 68 B5 B9 D6 F7 D8 67 46 45 94 89 F8 81 D5 F6 B4 88 B1 2A 44 72 D9 87 66 D4 F5 3A A7 73 A9 A8 86 62 C7 65 '
    'C8 C9 A1 F4 D1 E9 5A 92 85 A6 E7 93 E8 C1 C6 7A 64 E1 4A 6A E6 B3 F1 D3 A5 8A B2 9A BA 84 A4 63 E5 C5 F3 D2 C4 '
    '82 AA DA E4 F2 CA 83 A3 A2 C3 EA C2 E2 E3 FF FF').split()]


def canonical_codes(source):
    """symbol -> (code, length) of a JPEG-style table source (16 counts, symbols)."""
    codes, code, k = {}, 0, 16
    for length in range(1, 17):
        for _ in range(source[length - 1]):
            codes.setdefault(source[k], (code, length))
            code += 1
            k += 1
        code <<= 1
    return codes


def magnitude(d):
    """JPEG-style difference coding: length L and the L bits."""
    length = abs(d).bit_length()
    return length, (d if d >= 0 else d + (1 << length) - 1)


def crw_stream(sensor):
    """The coded form of a sensor's 10-bit samples (see crw), byte-stuffed."""
    sw = len(sensor[0])
    sh = len(sensor)
    flat = [v for row in sensor for v in row]
    diffs = []
    for r in range(sh):
        base = [512, 512]
        for c in range(sw):
            v = flat[r * sw + c]
            diffs.append(v - base[c & 1])
            base[c & 1] = v
    first, second = canonical_codes(CRW_FIRST), canonical_codes(CRW_SECOND)
    bits = []

    def emit(code, length):
        bits.extend((code >> (length - 1 - i)) & 1 for i in range(length))

    carry = 0
    for b in range(0, len(diffs), 64):
        block = diffs[b:b + 64]
        d0 = block[0] - carry
        carry = block[0]
        length, value = magnitude(d0)
        emit(*first[length])
        if length:
            emit(value, length)
        last = max([i for i in range(1, 64) if block[i]] or [0])
        run = 0
        for i in range(1, last + 1):
            if block[i] == 0:
                run += 1
                continue
            while run > 15:
                emit(*second[0xF0])
                run -= 16
            length, value = magnitude(block[i])
            emit(*second[(run << 4) | length])
            emit(value, length)
            run = 0
        if last < 63:
            emit(*second[0x00])
    while len(bits) % 8:
        bits.append(0)
    stream = bytearray()
    for i in range(0, len(bits), 8):
        byte = int(''.join(map(str, bits[i:i + 8])), 2)
        stream.append(byte)
        if byte == 0xFF:
            stream.append(0)
    return bytes(stream)


def crw_low_bits(name, picture):
    """Canon CRW with low bits, 8 rows of 2672 samples (the width whose
    values below 512 are raised by 2): bytes 26 on hold the 2 low bits of
    every sample (byte k: samples 4k..4k+3 at bits 0, 2, 4, 6), the coded 10
    high bits follow at 540 + rows x width / 4. One low-bits byte past 540 is
    0xFF followed by a non-zero byte, which tells the reader low bits exist."""
    sh, sw = 8, 2672
    pic = tile(picture, sh, sw)
    values = mosaic(pic, RGGB, 16)
    flat = [v for row in values for v in row]
    forced = (600 - 26) * 4
    for j in range(4):
        flat[forced + j] = (flat[forced + j] & ~3) | 3
        flat[forced + 4 + j] = (flat[forced + 4 + j] & ~3) | 1
    low = bytearray(sh * sw // 4)
    for k in range(len(low)):
        low[k] = sum((flat[4 * k + j] & 3) << (2 * j) for j in range(4))
    high = [[flat[r * sw + x] >> 2 for x in range(sw)] for r in range(sh)]
    head = bytearray(540 + len(low))
    head[0:14] = b'II' + struct.pack('<I', 26) + b'HEAPCCDR'
    head[26:26 + len(low)] = low
    write(name, bytes(head) + crw_stream(high) + bytes(64))
    write_mosaic(name, [[v + 2 if v < 512 else v for v in flat[r * sw:(r + 1) * sw]] for r in range(sh)])


def crw(name, picture):
    """Canon CRW compressed sensor data (table set 0, no low bits): the file
    starts "II", u32 26, "HEAPCCDR"; the coded data starts at byte 540. The
    sensor (width 96, 62 rows) is coded in bands of 8 rows, each band in
    blocks of 64 samples; a block's first difference (coded with the first
    table: symbol = bit length L, then L bits) is relative to the previous
    block's first; the other 63 (second table) are (zero run << 4 | L) codes,
    0xF0 for 16 zeros, 0x00 ending the block. Per row the two sample parities
    each start from 512 and add their differences. Bits most significant
    first, a 0x00 after every 0xFF byte. Picture: 60 x 90 from row 2, column 4
    (RGGB from there); 10-bit values."""
    sh, sw, h, w, top, left = 62, 96, 60, 90, 2, 4
    pic = tile(picture, h, w)
    values = mosaic(pic, RGGB, 4)
    sensor = [[64] * sw for _ in range(sh)]
    for y in range(h):
        sensor[top + y][left:left + w] = values[y]
    stream = crw_stream(sensor)
    head = bytearray(540)
    head[0:14] = b'II' + struct.pack('<I', 26) + b'HEAPCCDR'
    # A stuffed 0xFF after the data tells the reader that no low bits follow
    # even when the coded data itself has no 0xFF byte.
    write(name, head + stream + b'\xff\x00' + bytes(64))
    write_mosaic(name, values)


def fuji(name, picture):
    """Fuji 45-degree data (without the row-layout flag): 16-bit big-endian
    samples, per raw row 2 x diagonal width values; raw sample x of row i
    lands at picture (diagonal - 1 + i - x/2, i + (x+1)/2). Diagonal 24, 40
    raw rows; the picture buffer is (40 + 24 - 1) x (40 + 24)."""
    d, rows = 24, 40
    height, width = rows + d - 1, rows + d
    w = 2 * d
    out = bytearray()
    expect = [[0] * width for _ in range(height)]
    ph, pw = len(picture), len(picture[0])
    for i in range(rows):
        vals = []
        for x in range(w):
            r, c = d - 1 + i - x // 2, i + (x + 1) // 2
            v = picture[r % ph][c % pw][(r + c) % 3] * 200 + 7
            vals.append(v)
            if 0 <= r < height and 0 <= c < width:
                expect[r][c] = v
        out += pack16(vals, '>')
    write(name, out)
    write_mosaic(name, expect)


def leaf(name, picture):
    """Leaf in a TIFF (big-endian): make "Leaf", 16-bit samples stored in
    tiles of 16 full rows (tags 322/323 tile size, 324 the tiles' offsets,
    whose table is the loader's position list), one sample a pixel; the
    default pattern (RGGB)."""
    h, w = len(picture), len(picture[0])
    values = mosaic(picture, RGGB, 60)
    t = Tiff('MM')
    offsets = []
    for top in range(0, h, 16):
        rows = values[top:top + 16]
        offsets.append(t.add_blob(b''.join(pack16(r, '>') for r in rows)))
    t.set_first(t.add_ifd([(256, 4, [w]), (257, 4, [h]), (258, 3, [16]), (259, 3, [1]), (271, 2, 'Leaf'),
                           (272, 2, 'Aptus test'), (277, 3, [1]), (322, 4, [w]), (323, 4, [16]),
                           (324, 4, offsets)]))
    write(name, t.data)
    write_mosaic(name, values)


def rollei(name, picture):
    """Rollei 10-bit data (read by the loader from offset 0): groups of 10
    bytes, five big-endian words each. A word's low 10 bits are the next value
    of the first run of positions (from 0); the top 6 bits of the five words'
    first bytes, joined, are three more values (bits 29-20, 19-10, 9-0) for
    the second run (from 5/8 of the sensor). Sensor 64 x 40 (8 divides it)."""
    h, w = 40, 64
    pic = tile(picture, h, w)
    values = mosaic(pic, RGGB, 4)
    flat = [v for row in values for v in row]
    n = w * h
    second = n * 5 // 8
    out = bytearray()
    for g in range(n // 8):
        first = flat[5 * g:5 * g + 5]
        a, b, c = flat[second + 3 * g:second + 3 * g + 3]
        joined = (a << 20) | (b << 10) | c
        for k in range(5):
            six = (joined >> (6 * (4 - k))) & 0x3F
            out += struct.pack('>H', (six << 10) | first[k])
    write(name, out)
    write_mosaic(name, values)


def main():
    smooth = read_rgb('smooth.rgb', 96, 64)
    rose = read_rgb('rose.rgb', 70, 46)
    odd = [row[:61] for row in rose[:45]]
    grey = read_rgb('grey.rgb', 64, 48)
    jpeg = open(os.path.join(OUT, 'preview.jpg'), 'rb').read()
    tiff_raw('tiff16_ii.tif', 'II', odd, 16, 'Quillmarten', 'T16')
    tiff_raw('tiff16_mm.tif', 'MM', odd, 16, 'Quillmarten', 'T16', pattern=GRBG)
    tiff_raw('tiff12_ii.tif', 'II', rose, 12, 'Quillmarten', 'T12')
    tiff_raw('tiff12_mm.tif', 'MM', [row[:61] for row in rose], 12, 'Quillmarten', 'T12', pattern=GRBG)
    tiff_raw('preview.tif', 'II', smooth, 16, 'Quillmarten', 'P1', preview=(jpeg, 80, 60))
    # Sensor data stored upright (taller than wide) while the preview is landscape.
    upright = [[smooth[x][y] for x in range(64)] for y in range(96)]
    tiff_raw('portrait.tif', 'II', upright, 16, 'Quillmarten', 'P2', orientation=6, preview=(jpeg, 80, 60))
    dng('smooth.dng', 'II', smooth, 16)
    dng('smooth_linear.dng', 'II', smooth, 16, samples=3)
    dng('rose.dng', 'MM', rose, 16)
    dng('rose_linear.dng', 'MM', rose, 16, samples=3)
    dng('dng12_mm.dng', 'MM', odd, 12, black=64, active=(3, 5))
    dng('tall.dng', 'II', smooth, 16, ratio=(1, 2))
    dng('greycard.dng', 'II', grey, 16, cast=(1.0, 0.75, 0.5))
    powershot_a460('a460.raw', smooth)
    nikon_e5000('e5000.raw', rose)
    stv680('stv680.raw', rose)
    nokia('nokia.raw', odd)
    kodak_dc120('dc120.tif', rose)
    sinar_4shot('sinar4.tif', odd)
    imacon('imacon.tif', odd)
    crw('crw.bin', rose)
    crw_low_bits('crw_low.bin', rose)
    fuji('fuji.bin', rose)
    leaf('leaf.tif', odd)
    rollei('rollei.bin', rose)


if __name__ == '__main__':
    main()
