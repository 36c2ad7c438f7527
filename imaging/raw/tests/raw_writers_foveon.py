#!/usr/bin/env python3
"""Test-only writer of three-layer X3F files: the section directory of
raw_writers_makers.x3f with an image section holding coded sensor data and a
scrambled CAMF calibration block.

Raw data (at the image section + 24, little-endian): u32 fixed (non-zero:
one u32 per pixel with three 10-bit indices, channel 2 in the low bits), 1024
i16 differences, with tree coding 1024 u32 code words (bits 27-31 the length
n, the n low bits the path from the root) and then the bits, most significant
first in big-endian 32-bit words, each row from a new word; models numbered
below 14 put one more word after a row that fills its last word. Each row's
predictors start at 0. NAME.rgb16 holds the three signed samples of every
position as u16 (u32 rows, u32 cols first).

CAMF section: "SECc", 20 header bytes, u32 key, then the block XORed with the
key stream. The block is a list of records: "CMb" + type ('P' parameter list,
'M' matrix), u32 version, u32 length, u32 name offset, u32 body offset.
Parameter bodies: count, data offset, count (name, value) offset pairs from
the data area. Matrix bodies: element type, dimension count, data offset,
12 bytes per dimension (size first, slowest first).

Usage: raw_writers_foveon.py OUTDIR   (reads OUTDIR/smooth.rgb 96x64, rose.rgb 70x46)
"""
import heapq
import struct
import sys

import raw_writers as rw
from raw_writers import write
from raw_writers_makers import x3f_finish

OUT = sys.argv[1]
rw.OUT = OUT


def scramble(block, key):
    out = bytearray(block)
    for i in range(len(out)):
        key = ((key * 1597 + 51749) & 0xFFFFFFFF) % 244944
        t = ((key * 301593171) >> 24) & 0xFFFFFFFF
        out[i] ^= (((((key << 8) - t) & 0xFFFFFFFF) >> 1) + t & 0xFFFFFFFF) >> 17 & 0xFF
    return bytes(out)


def camf_record(kind, name, body_for):
    """body_for(body_at) -> body bytes, offsets counted from the record start."""
    name_b = name.encode() + b'\0'
    name_at = 20
    body_at = name_at + len(name_b) + (-len(name_b) % 4)
    body = body_for(body_at)
    rec = b'CMb' + kind.encode() + struct.pack('<IIII', 2, 0, name_at, body_at)
    rec += name_b + bytes(-len(name_b) % 4) + body
    rec += bytes(-len(rec) % 4)
    return rec[:8] + struct.pack('<I', len(rec)) + rec[12:]


def camf_params(name, pairs):
    def body(at):
        data_at = at + 8 + 8 * len(pairs)
        texts, offsets = b'', []
        for k, v in pairs:
            offsets.append(len(texts))
            texts += k.encode() + b'\0'
            offsets.append(len(texts))
            texts += v.encode() + b'\0'
        return struct.pack('<II', len(pairs), data_at) + struct.pack('<%dI' % len(offsets), *offsets) + texts
    return camf_record('P', name, body)


def camf_matrix(name, dims, values, kind):
    """kind 'f' (floats, type 3), 'i' (u32 words, type 1) or 'h' (16-bit, type 0)."""
    def body(at):
        data_at = at + 12 + 12 * len(dims)
        head = struct.pack('<III', {'f': 3, 'i': 1, 'h': 0}[kind], len(dims), data_at)
        head += b''.join(struct.pack('<III', d, 0, 0) for d in dims)
        fmt = {'f': 'f', 'i': 'I', 'h': 'H'}[kind]
        return head + struct.pack('<%d%s' % (len(values), fmt), *values) + bytes(2 if kind == 'h' else 0)
    return camf_record('M', name, body)


def canonical(symbols):
    """A complete prefix code for the symbols (index -> (length, code))."""
    if len(symbols) == 1:
        return {symbols[0]: (1, 0)}
    heap = [(1, i, [s]) for i, s in enumerate(symbols)]
    depth = {s: 0 for s in symbols}
    heapq.heapify(heap)
    n = len(heap)
    while len(heap) > 1:
        a, b = heapq.heappop(heap), heapq.heappop(heap)
        for s in a[2] + b[2]:
            depth[s] += 1
        n += 1
        heapq.heappush(heap, (a[0] + b[0], n, a[2] + b[2]))
    codes, code, length = {}, 0, 0
    for s in sorted(symbols, key=lambda s: (depth[s], s)):
        code <<= depth[s] - length
        length = depth[s]
        codes[s] = (length, code)
        code += 1
    return codes


def raw_data(values, tree, padded, fixed_codes=None):
    """values: rows of (c0, c1, c2) signed samples."""
    diffs = set()
    for row in values:
        prev = (0, 0, 0)
        for v in row:
            diffs.update(v[c] - prev[c] for c in range(3))
            prev = v
    table = sorted(diffs)
    assert len(table) <= 1024
    index = {d: i for i, d in enumerate(table)}
    out = bytearray(struct.pack('<I', 0 if tree else 1))
    out += struct.pack('<1024h', *(table + [0] * (1024 - len(table))))
    if not tree:
        for row in values:
            prev = (0, 0, 0)
            for v in row:
                i = [index[v[c] - prev[c]] for c in range(3)]
                out += struct.pack('<I', i[2] | i[1] << 10 | i[0] << 20)
                prev = v
        return bytes(out)
    codes = fixed_codes or canonical(list(range(len(table))))
    words = [0xFFFFFFFF] * 1024
    for i, (n, code) in codes.items():
        words[i] = n << 27 | code
    out += struct.pack('<1024I', *words)
    for y, row in enumerate(values):
        bits = []
        prev = (0, 0, 0)
        for v in row:
            for c in range(3):
                n, code = codes[index[v[c] - prev[c]]]
                bits += [(code >> (n - 1 - k)) & 1 for k in range(n)]
            prev = v
        full = len(bits) % 32 == 0
        bits += [0] * (-len(bits) % 32)
        if padded and full and y + 1 < len(values):
            bits += [1] * 32
        for k in range(0, len(bits), 32):
            out += struct.pack('>I', int(''.join(map(str, bits[k:k + 32])), 2))
    return bytes(out)


def x3f(name, values, model, wb, camf, tree=False, padded=False, fixed_codes=None):
    h, w = len(values), len(values[0])
    out = bytearray(b'FOVb' + bytes(32) + struct.pack('<I', 0) + bytes(24))
    sections = []
    at = len(out)
    out += b'SECi' + struct.pack('<IIIII', 0x20000, 2, 30, w, h)
    out += raw_data(values, tree, padded, fixed_codes)
    sections.append((at, len(out) - at, 0x32414D49))
    if camf is not None:
        at = len(out)
        key = 0x1234567
        out += b'SECc' + bytes(20) + struct.pack('<I', key) + scramble(camf, key)
        sections.append((at, len(out) - at, 0x464D4143))
    x3f_finish(out, sections, [('CAMMANUF', 'SIGMA'), ('CAMMODEL', model), ('WB_DESC', wb)])
    write(name, out)
    rgb = bytearray(struct.pack('<II', h, w))
    for row in values:
        for v in row:
            rgb += struct.pack('<3H', *(x & 0xFFFF for x in v))
    write(name + '.rgb16', rgb)


def calibration(active, bad=()):
    """A CAMF block naming every entry the correction reads: dark shield in
    columns 1-8, saturation, the areas (the keep area as 16-bit elements),
    noise, the Daylight illuminant and correction, a flat 3 x 3 gain grid,
    bad pixels."""
    blocks = [
        camf_params('IncludeBlocks', [('ColorDQ', 'yes'), ('DarkShieldColRange', 'yes')]),
        camf_params('WhiteBalanceIlluminants', [('Cloudy', 'CloudyIll'), ('Daylight', 'DaylightIll')]),
        camf_params('WhiteBalanceCorrections', [('Daylight', 'DaylightCorr')]),
        camf_matrix('DarkShieldColRange', [2, 2], [1, 4, 5, 8], 'i'),
        camf_matrix('SaturationLevel', [3], [30000, 30000, 30000], 'i'),
        camf_matrix('KeepImageArea', [4], [0, 1, 95, 64], 'h'),
        camf_matrix('ActiveImageArea', [4], list(active), 'i'),
        camf_matrix('ChromaDQ', [3], [12.0, 12.0, 12.0], 'f'),
        camf_matrix('ColorDQ', [3], [6.0, 6.0, 6.0], 'f'),
        camf_matrix('DaylightIll', [3, 3], [0.6, 0.3, 0.1, 0.3, 0.6, 0.1, 0.1, 0.2, 0.9], 'f'),
        camf_matrix('DaylightCorr', [3, 3], [1.0, 0, 0, 0, 1.0, 0, 0, 0, 1.0], 'f'),
        camf_matrix('SpatialGain', [3, 3, 3], [1.0] * 27, 'f'),
    ]
    if bad:
        blocks.append(camf_matrix('BadPixels', [len(bad)], list(bad), 'i'))
    return b''.join(blocks)


def flat_card(w, h, level, marks=()):
    """Dark columns 0-9 (level 100), the rest at level; marks (row, col, value)."""
    rows = [[(100, 100, 100) if x < 10 else (level, level, level) for x in range(w)] for y in range(h)]
    for y, x, v in marks:
        rows[y][x] = (v, v, v)
    return rows


def main():
    smooth = rw.read_rgb('smooth.rgb', 96, 64)
    rose = rw.read_rgb('rose.rgb', 70, 46)
    # Signed samples: some rows below zero.
    signed = [[tuple(p[c] * 8 - 400 for c in range(3)) for p in row] for row in smooth]
    x3f('foveon_fixed.x3f', signed, 'SD14', 'Daylight', calibration((10, 2, 92, 62)))
    x3f('foveon_tree.x3f', [[tuple(p[c] * 4 for c in range(3)) for p in row] for row in rose], 'SD14', 'Daylight',
        calibration((10, 2, 68, 44)), tree=True)
    # 32 columns of 4-bit codes fill every row's last word: an older model
    # pads each row but the last with one word.
    steps = [-56, -24, -8, -2, 0, 2, 8, 24, 56, 96, 128, 160, -96, -128, -160, 200]
    walk = [[tuple(((x * 7 + y * 3 + c * 5) % 16) for c in range(3)) for x in range(32)] for y in range(24)]
    values = []
    for row in walk:
        acc, out = [0, 0, 0], []
        for s in row:
            acc = [acc[c] + steps[s[c]] for c in range(3)]
            out.append(tuple(acc))
        values.append(out)
    table = sorted(set(steps))
    codes = {i: (4, i) for i in range(16)}
    assert len(table) == 16
    x3f('foveon_padded.x3f', values, 'SD9', 'Daylight', None, tree=True, padded=True, fixed_codes=codes)
    # Flat cards for the correction: the same card with two active areas,
    # and one with bad pixels (one named with all neighbours, one with none).
    card = flat_card(96, 64, 6000, marks=[(30, 40, 9000), (20, 60, 9000)])
    bad = [(30 + 1) << 20 | 40 << 8 | 0xFF, (20 + 1) << 20 | 60 << 8 | 0]
    x3f('foveon_card.x3f', card, 'SD14', 'Daylight', calibration((10, 2, 92, 62), bad))
    x3f('foveon_card_full.x3f', card, 'SD14', 'Daylight', calibration((0, 1, 96, 66), bad))
    x3f('foveon_shade.x3f', card, 'SD14', 'Shade', calibration((10, 2, 92, 62), bad))


main()
