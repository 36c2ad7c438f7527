#!/usr/bin/env python3
"""Draws the 14 by 14 menu bitmap of the shell extension: a small framed
picture (sky, sun, hill), 32 bits per pixel, written as a bottom-up BMP."""
import struct
import sys

SIZE = 14


def pixel(x, y):
    if x in (0, SIZE - 1) or y in (0, SIZE - 1):
        return (60, 60, 60)
    if (x - 9) ** 2 + (y - 4) ** 2 <= 4:
        return (255, 200, 40)
    if y >= 9 - (x // 4):
        return (70, 150, 60)
    return (120, 180, 235)


def main(path):
    rows = []
    for y in reversed(range(SIZE)):
        row = b"".join(struct.pack("<BBBB", b, g, r, 255) for r, g, b in (pixel(x, y) for x in range(SIZE)))
        rows.append(row)
    bits = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 32, 0, len(bits), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(bits), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(header + info + bits)


if __name__ == "__main__":
    main(sys.argv[1])
