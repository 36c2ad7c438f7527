#!/usr/bin/env python3
"""Test-only writers of three early camera layouts, each with NAME.mosaic
(see raw_writers.py): the samples the loader must produce. The coded ones
are lossy: each writer is an encoder that picks, code by code, the value
nearest the picture and keeps the camera's own reconstruction, so the mosaic
is what the camera would show.

- RADC (an Apple QuickTake 150 file: "qktn", data at 738, 480 x 640, green
  on the diagonal): bands of 4 rows; per band three 6-bit channel scales,
  then green (two passes of two rows) and the red and blue differences (one
  pass each), half a row wide, coded right to left two columns at a time with
  the camera's 19 code tables (runs of predicted steps where the picture
  is smooth, counts of nine going on with another count); red and blue are
  stored as differences from
  the green beside them; samples go through the camera's tone curve.
- QuickTake 100 ("qktk", height and width big-endian at 544, data at 736):
  4-bit green steps, then 2-bit red and blue steps whose size follows the
  local sharpness, then the camera's sharpening and its 10-bit output curve.
- RD175 (a headerless file of 1138688 bytes, data at 513): 1481 lines of 768
  bytes; lines by twelve-row groups in three fields, the odd fields
  interpolated by the camera onto their rows and the next rows alternately.

Usage: raw_writers_early.py OUTDIR   (reads OUTDIR/smooth.rgb 96x64)
"""
import bisect
import struct
import sys

import raw_writers as rw
from raw_writers import write, write_mosaic
from raw_writers_loaders import Bits

OUT = sys.argv[1]
rw.OUT = OUT


def s16(v):
    return ((v + 0x8000) & 0xFFFF) - 0x8000


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def sample(picture, y, x, c, h, w):
    """The picture scaled to the sensor's size (nearest position)."""
    return picture[y * len(picture) // h][x * len(picture[0]) // w][c]


# ---------------------------------------------------------------- RADC -----
RADC_SOURCE = [
    [(1, 1), (2, 3), (3, 4), (4, 2), (5, 7), (6, 5), (7, 6), (7, 8)],
    [(1, 0), (2, 1), (3, 3), (4, 4), (5, 2), (6, 7), (7, 6), (8, 5), (8, 8)],
    [(2, 1), (2, 3), (3, 0), (3, 2), (3, 4), (4, 6), (5, 5), (6, 7), (6, 8)],
    [(2, 0), (2, 1), (2, 3), (3, 2), (4, 4), (5, 6), (6, 7), (7, 5), (7, 8)],
    [(2, 1), (2, 4), (3, 0), (3, 2), (3, 3), (4, 7), (5, 5), (6, 6), (6, 8)],
    [(2, 3), (3, 1), (3, 2), (3, 4), (3, 5), (3, 6), (4, 7), (5, 0), (5, 8)],
    [(2, 3), (2, 6), (3, 0), (3, 1), (4, 4), (4, 5), (4, 7), (5, 2), (5, 8)],
    [(2, 4), (2, 7), (3, 3), (3, 6), (4, 1), (4, 2), (4, 5), (5, 0), (5, 8)],
    [(2, 6), (3, 1), (3, 3), (3, 5), (3, 7), (3, 8), (4, 0), (5, 2), (5, 4)],
    [(2, 0), (2, 1), (3, 2), (3, 3), (4, 4), (4, 5), (5, 6), (5, 7), (4, 8)],
    [(1, 0), (2, 2), (2, -2)],
    [(1, -3), (1, 3)],
    [(2, -17), (2, -5), (2, 5), (2, 17)],
    [(2, -7), (2, 2), (2, 9), (2, 18)],
    [(2, -18), (2, -9), (2, -2), (2, 7)],
    [(2, -28), (2, 28), (3, -49), (3, -9), (3, 9), (4, 49), (5, -79), (5, 79)],
    [(2, -1), (2, 13), (2, 26), (3, 39), (4, -16), (5, 55), (6, -37), (6, 76)],
    [(2, -26), (2, -13), (2, 1), (3, -39), (4, 16), (5, -55), (6, -76), (6, 37)],
]


def radc_codes():
    """Per table: value -> (length, code) (the first code of its entries)."""
    tables = []
    for pairs in RADC_SOURCE:
        codes, at = {}, 0
        for length, value in pairs:
            codes[value] = (length, at >> (8 - length))
            at += 256 >> length
        tables.append(codes)
    return tables


def radc_curve():
    points = [(0, 0), (1280, 1344), (2320, 3616), (3328, 8000), (4095, 16383), (65535, 16383)]
    curve = [0] * 0x10000
    for k in range(1, 6):
        (x0, y0), (x1, y1) = points[k - 1], points[k]
        for c in range(x0, x1 + 1):
            curve[c] = int((c - x0) / (x1 - x0) * (y1 - y0) + y0 + 0.5)
    return curve


def run(b, c, band, r, col, mul, predict, target, codes, bits):
    """A run from col: counts of up to eight predicted steps (a count of nine
    goes on with another count; one without a count when at most two columns
    remain), odd steps with a correction from table 10. Returns the column
    where it ends."""
    limit = 4 * 24 * 24
    while True:
        counted = col > 2
        done, steps = 0, []
        while done < (8 if counted else 1) and col > 0:
            spots = [(y, i) for y in (1, 2) for i in (col - 1, col - 2)]
            goal = [target(c, band, r, y, i) * mul[c] // 16 for y, i in spots]
            saved = [b[y][i] for y, i in spots]
            for y, i in spots:
                b[y][i] = s16(predict(y, i))
            if done & 1:
                step = min(codes[10], key=lambda d: sum((s16(b[y][i] + (d << 4)) - g) ** 2
                                                        for (y, i), g in zip(spots, goal)))
                for y, i in spots:
                    b[y][i] = s16(b[y][i] + (step << 4))
                steps.append(step)
            err = sum((b[y][i] - g) ** 2 for (y, i), g in zip(spots, goal))
            if done and err > limit:
                for (y, i), v in zip(spots, saved):
                    b[y][i] = v
                if done & 1:
                    steps.pop()
                break
            col -= 2
            done += 1
        reps = 9 if done == 8 and col > 0 else done
        if counted:
            bits.put(*reversed(codes[9][reps - 1]))
        for step in steps:
            bits.put(*reversed(codes[10][step]))
        if reps != 9:
            return col


def radc(name, picture, h=480, w=640, literal_shift=3, head=None):
    """head(data) gives the file (default: a QuickTake 150's); literals keep
    8 - literal_shift bits (2 for a Kodak file with component bits 243)."""
    half = w // 2
    codes = radc_codes()
    sorted_steps = {t: sorted(codes[t + 10]) for t in range(1, 8)}
    ls = literal_shift
    literal_code = {((c >> ls) << ls) | (1 << (ls - 1)): (8 - ls, c >> ls) for c in range(256)}
    bits = Bits()
    buf = [[[2048] * 386 for _ in range(3)] for _ in range(3)]
    last = [16, 16, 16]
    cells = [[0] * w for _ in range(h)]

    def target(c, band, r, y, i):
        """What buf[c][y][i] should hold, pre-scale (output = (buf << 4) / mul)."""
        if c == 0:
            row, col = band + 2 * r + y - 1, 2 * i + y - 1
            return sample(picture, row, col, 1, h, w) * 16
        row, col = band + 2 * (y - 1) + c - 1, 2 * i + 2 - c
        green = sample(picture, row, col, 1, h, w) * 16
        return 2048 + (sample(picture, row, col, 0 if c == 1 else 2, h, w) * 16 - green) // 2

    for band in range(0, h, 4):
        mul = [16 + 2 * ((band // 4 + c) % 3) for c in range(3)]
        for m in mul:
            bits.put(m, 6)
        for c in range(3):
            val = ((0x1000000 // last[c] + 0x7FF) >> 12) * mul[c]
            shift = 12 if val < 65565 else 10
            x = (1 << (shift - 1)) - 1
            val <<= 12 - shift
            for row in buf[c]:
                for i in range(386):
                    row[i] = s16((row[i] * val + x) >> shift)
            last[c] = mul[c]
            b = buf[c]
            for r in range(2 if c == 0 else 1):
                b[1][half] = b[2][half] = s16(mul[c] << 7)

                def predict(y, i):
                    if c == 0:
                        return tdiv(b[y - 1][i + 1] + 2 * b[y - 1][i] + b[y][i + 1], 4)
                    return tdiv(b[y - 1][i] + b[y][i + 1], 2)

                tree, col = 1, half
                while col > 0:
                    col -= 2
                    spots = [(y, i) for y in (1, 2) for i in (col + 1, col)]
                    goal = [target(c, band, r, y, i) * mul[c] // 16 for y, i in spots]
                    best = None
                    # Shortest codes first; the first one close enough is taken.
                    for t in sorted(codes[tree], key=lambda t: codes[tree][t][0]):
                        saved = [b[y][i] for y, i in spots]
                        chosen, err = [], 0
                        for k, (y, i) in enumerate(spots):
                            if t == 8:
                                lit = (min(max(round((goal[k] / mul[c] - (1 << (ls - 1))) / (1 << ls)), 0), 255 >> ls)
                                       << ls) + (1 << (ls - 1))
                                chosen.append(lit)
                                b[y][i] = s16(lit * mul[c])
                            elif t == 0:
                                b[y][i] = s16(predict(y, i))
                            else:
                                p = predict(y, i)
                                steps = sorted_steps[t]
                                j = bisect.bisect_left(steps, (goal[k] - p) // 16)
                                d = min(steps[max(j - 1, 0):j + 1], key=lambda d: abs(p + d * 16 - goal[k]))
                                chosen.append(d)
                                b[y][i] = s16(d * 16 + p)
                            err += (b[y][i] - goal[k]) ** 2
                        result = [b[y][i] for y, i in spots]
                        for (y, i), v in zip(spots, saved):
                            b[y][i] = v
                        if best is None or err < best[0]:
                            best = (err, t, chosen, result)
                        if err <= 4 * 24 * 24:
                            break
                    _, t, chosen, result = best
                    bits.put(*reversed(codes[tree][t]))
                    tree = t
                    if t == 0:
                        col = run(b, c, band, r, col + 2, mul, predict, target, codes, bits)
                        continue
                    for v in chosen:
                        bits.put(*reversed(literal_code[v] if t == 8 else codes[t + 10][v]))
                    for (y, i), v in zip(spots, result):
                        b[y][i] = v
                for y in range(2):
                    for i in range(half):
                        v = max(tdiv(b[y + 1][i] << 4, mul[c]), 0) & 0xFFFF
                        if c == 0:
                            cells[band + 2 * r + y][2 * i + y] = v
                        else:
                            cells[band + 2 * y + c - 1][2 * i + 2 - c] = v
                if c:
                    b[0][:] = b[2][:]
                else:
                    b[0][1:386] = b[2][0:385]
        for row in range(band, band + 4):
            for x in range((row & 1) ^ 1, w, 2):
                left = x - 1 if x else 1
                right = x + 1 if x + 1 < w else x - 1
                v = (cells[row][x] - 2048) * 2 + (cells[row][left] + cells[row][right]) // 2
                cells[row][x] = max(v, 0) & 0xFFFF
    curve = radc_curve()
    if head:
        write(name, head(bits.bytes() + bytes(8)))
    else:
        data = b'qktn' + bytes(734) + bits.bytes() + bytes(8)
        # Runs code the smooth picture in little: the file keeps a camera's size.
        write(name, data + bytes(max(0, 65536 - len(data))))
    write_mosaic(name, [[curve[v] for v in row] for row in cells])


# ------------------------------------------------------- QuickTake 100 -----
QT_GREEN = [-89, -60, -44, -32, -22, -15, -8, -2, 2, 8, 15, 22, 32, 44, 60, 89]
QT_RB = [[-3, -1, 1, 3], [-5, -1, 1, 5], [-8, -2, 2, 8], [-13, -3, 3, 13], [-19, -4, 4, 19], [-28, -6, 6, 28]]
QT_CURVE = [
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 53, 54, 55, 56, 57, 58, 59, 60,
    61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 86, 88, 90, 92, 94,
    97, 99, 101, 103, 105, 107, 110, 112, 114, 116, 118, 120, 123, 125, 127, 129, 131, 134, 136, 138, 140, 142, 144,
    147, 149, 151, 153, 155, 158, 160, 162, 164, 166, 168, 171, 173, 175, 177, 179, 181, 184, 186, 188, 190, 192,
    195, 197, 199, 201, 203, 205, 208, 210, 212, 214, 216, 218, 221, 223, 226, 230, 235, 239, 244, 248, 252, 257,
    261, 265, 270, 274, 278, 283, 287, 291, 296, 300, 305, 309, 313, 318, 322, 326, 331, 335, 339, 344, 348, 352,
    357, 361, 365, 370, 374, 379, 383, 387, 392, 396, 400, 405, 409, 413, 418, 422, 426, 431, 435, 440, 444, 448,
    453, 457, 461, 466, 470, 474, 479, 483, 487, 492, 496, 500, 508, 519, 531, 542, 553, 564, 575, 587, 598, 609,
    620, 631, 643, 654, 665, 676, 687, 698, 710, 721, 732, 743, 754, 766, 777, 788, 799, 810, 822, 833, 844, 855,
    866, 878, 889, 900, 911, 922, 933, 945, 956, 967, 978, 989, 1001, 1012, 1023]


def quicktake(name, picture):
    h, w = len(picture), len(picture[0])
    p = [[0x80] * 644 for _ in range(484)]
    bits = Bits()

    def lim(v):
        return 0 if v < 0 else 255 if v > 255 else v

    def green(y, x):
        return picture[y - 2][x - 2][1]

    for y in range(2, h + 2):
        x, v = 2 + (y & 1), 0
        while x < w + 2:
            base = (p[y - 1][x - 1] + 2 * p[y - 1][x + 1] + p[y][x - 2]) >> 2
            k = min(range(16), key=lambda k: abs(lim(base + QT_GREEN[k]) - green(y, x)))
            bits.put(k, 4)
            v = lim(base + QT_GREEN[k])
            p[y][x] = v
            if x < 4:
                p[y][x - 2] = p[y + 1][(y & 1) ^ 1] = v
            if y == 2:
                p[y - 1][x + 1] = p[y - 1][x + 3] = v
            x += 2
        p[y][x] = v
    for rb in range(2):
        for y in range(2 + rb, h + 2, 2):
            for x in range(3 - (y & 1), w + 2, 2):
                if y < 4 or x < 4:
                    k = 2
                else:
                    d = (abs(p[y - 2][x] - p[y][x - 2]) + abs(p[y - 2][x] - p[y - 2][x - 2]) +
                         abs(p[y][x - 2] - p[y - 2][x - 2]))
                    k = 0 if d < 4 else 1 if d < 8 else 2 if d < 16 else 3 if d < 32 else 4 if d < 48 else 5
                base = (p[y - 2][x] + p[y][x - 2]) >> 1
                # Red on even sensor rows, blue on odd ones; the sharpening
                # later roughly doubles the distance from mid-grey.
                want = (picture[y - 2][x - 2][0 if y & 1 == 0 else 2] - picture[y - 2][x - 2][1]) // 2 + 128
                j = min(range(4), key=lambda j: abs(lim(base + QT_RB[k][j]) - want))
                bits.put(j, 2)
                v = lim(base + QT_RB[k][j])
                p[y][x] = v
                if y < 4:
                    p[y - 2][x + 2] = v
                if x < 4:
                    p[y + 2][x - 2] = v
    for y in range(2, h + 2):
        for x in range(3 - (y & 1), w + 2, 2):
            p[y][x] = lim(((p[y][x - 1] + 4 * p[y][x] + p[y][x + 1]) >> 1) - 256)
    head = bytearray(b'qktk' + bytes(732))
    head[544:548] = struct.pack('>HH', h, w)
    write(name, bytes(head) + bits.bytes() + bytes(8))
    write_mosaic(name, [[QT_CURVE[p[y + 2][x + 2]] for x in range(w)] for y in range(h)])


def kodak_dc50(data):
    """A Kodak DC50 TIFF: component bits 243 (tag 37122), the coded data at
    19712, the file at least a camera's size (64 KiB)."""
    t = rw.Tiff('II')
    t.set_first(t.add_ifd([(271, 2, 'Kodak'), (272, 2, 'DC50'), (37122, 4, [243])]))
    assert len(t.data) <= 19712
    out = bytes(t.data) + bytes(19712 - len(t.data)) + data
    return out + bytes(max(0, 65536 - len(out)))


# --------------------------------------------------------------- RD175 -----
def rd175(name):
    lines, cells = [], [[0] * 1534 for _ in range(986)]
    for l in range(1481):
        line = bytes((l * 7 + i * 3 + (i * l) % 11) & 0xFF for i in range(768))
        lines.append(line)
        box = l // 82
        row = l % 82 * 12 + (box | 1 if box < 12 else (box - 12) * 2)
        if l in (1477, 1479):
            continue
        if l == 1476:
            row = 984
        elif l == 1480:
            row = 985
        elif l == 1478:
            row, box = 985, 1
        if box < 12 and box & 1:
            r = row
            for x in range(1533):
                if x != 1:
                    cells[r][x] = line[x // 2 - 1] + line[x // 2 + 1] if (x + 1) & 2 else line[x // 2] << 1
                r ^= 1
            cells[r][1] = line[1] << 1
            cells[r][1533] = line[765] << 1
        else:
            for x in range(row & 1, 1534, 2):
                cells[row][x] = line[x // 2] << 1
    data = bytes(513) + b''.join(lines)
    write(name, data + bytes(1138688 - len(data)))
    write_mosaic(name, cells)


def main():
    smooth = rw.read_rgb('smooth.rgb', 96, 64)
    radc('radc.qtk', smooth)
    radc('radc243.kdc', smooth, 512, 768, 2, kodak_dc50)
    quicktake('quicktake.qtk', smooth)
    # A white corner: steps and the sharpening run past 255 there.
    quicktake('quicktake_white.qtk', [[(255, 255, 255) if x < 24 and y < 16 else px for x, px in enumerate(row)]
                                      for y, row in enumerate(smooth)])
    rd175('rd175.mdc')


main()
