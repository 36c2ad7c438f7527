#!/usr/bin/env python3
# craft_tiff_palette.py OUT: a 16x2 4-bit palette TIFF whose ColorMap holds
# only values up to 255 (an 8-bit map, as some writers store it): entry i is
# red i*16, green 255-i*16, blue i*8; pixel x of each row is index x.
import struct, sys

width, height = 16, 2
pixels = bytes((2 * x) << 4 | (2 * x + 1) for x in range(8)) * height
cmap = [i * 16 for i in range(16)] + [255 - i * 16 for i in range(16)] + [i * 8 for i in range(16)]
entries = [  # tag, type, count, value (or offset filled below)
    (256, 3, 1, width), (257, 3, 1, height), (258, 3, 1, 4), (259, 3, 1, 1), (262, 3, 1, 3),
    (273, 4, 1, None), (277, 3, 1, 1), (278, 3, 1, height), (279, 4, 1, len(pixels)), (320, 3, 48, None),
]
ifd_at = 8
ifd_size = 2 + 12 * len(entries) + 4
cmap_at = ifd_at + ifd_size
pixels_at = cmap_at + 2 * len(cmap)
out = bytearray(b"II*\0" + struct.pack("<I", ifd_at))
out += struct.pack("<H", len(entries))
for tag, typ, count, value in entries:
    if tag == 273: value = pixels_at
    if tag == 320: value = cmap_at
    if typ == 3 and count == 1: out += struct.pack("<HHIHH", tag, typ, count, value, 0)
    else: out += struct.pack("<HHII", tag, typ, count, value)
out += struct.pack("<I", 0)
out += struct.pack("<48H", *cmap) + pixels
open(sys.argv[1], "wb").write(out)
