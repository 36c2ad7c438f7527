#!/usr/bin/env python3
"""Writes the BMP, icon and GIF variants ImageMagick does not write itself
(RLE4, top-down rows, 32-bit and 16-bit without bit fields, 32-bit bit fields
in another byte order, icons with masks)
and the malformed inputs of the bad-input tests. ImageMagick decodes the good
ones afterwards as the reference. Usage: craft_fixtures.py OUTDIR SRC.rgb W H"""
import struct
import sys

out, src_rgb, W, H = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rgb = open(src_rgb, 'rb').read()


def px(x, y):
    i = 3 * (y * W + x)
    return rgb[i], rgb[i + 1], rgb[i + 2]


def pad(row):
    return row + b'\0' * ((4 - len(row) % 4) % 4)


def bmp(name, width, height, bpp, compression, palette, pixels, colors_used=None, header_extra=b''):
    """palette: list of (r, g, b); pixels: the bytes after header, masks and palette."""
    table = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bpp, compression, len(pixels), 0, 0,
                       len(palette) if colors_used is None else colors_used, 0)
    offset = 14 + 40 + len(header_extra) + len(table)
    head = b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset)
    open(f'{out}/{name}', 'wb').write(head + info + header_extra + table + pixels)


# 24-bit rows written top row first, with a negative height.
rows = b''.join(pad(b''.join(bytes((b, g, r)) for r, g, b in (px(x, y) for x in range(W)))) for y in range(H))
bmp('topdown24.bmp', W, -H, 24, 0, [], rows)

# 32-bit without bit fields (alpha byte 0x80), bottom-up.
rows = b''.join(b''.join(bytes((b, g, r, 0x80)) for r, g, b in (px(x, y) for x in range(W)))
                for y in reversed(range(H)))
bmp('rgb32.bmp', W, H, 32, 0, [], rows)

# 16-bit without bit fields: 5-5-5.
def p555(r, g, b):
    return struct.pack('<H', ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
rows = b''.join(pad(b''.join(p555(*px(x, y)) for x in range(W))) for y in reversed(range(H)))
bmp('rgb555.bmp', W, H, 16, 0, [], rows)

# 16-bit bit fields 5-6-5 with a 40-byte header: the masks follow the header.
def p565(r, g, b):
    return struct.pack('<H', ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3))
rows = b''.join(pad(b''.join(p565(*px(x, y)) for x in range(W))) for y in reversed(range(H)))
bmp('bf565v3.bmp', W, H, 16, 3, [], rows, header_extra=struct.pack('<III', 0xF800, 0x7E0, 0x1F))

# 32-bit bit fields in a 108-byte header with red in the low byte and an alpha
# mask (alpha falls from the top row to the bottom one).
masks = (0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000)
rows = b''.join(b''.join(bytes((r, g, b, 255 - y * 255 // (H - 1))) for r, g, b in (px(x, y) for x in range(W)))
                for y in reversed(range(H)))
v4 = struct.pack('<IiiHHIIiiII', 108, W, H, 1, 32, 3, len(rows), 0, 0, 0, 0) + struct.pack('<IIII', *masks)
v4 += struct.pack('<I', 0x73524742) + b'\0' * 48  # 'sRGB', no end points or gammas
head = b'BM' + struct.pack('<IHHI', 14 + len(v4) + len(rows), 0, 0, 14 + len(v4))
open(f'{out}/bf32rgba.bmp', 'wb').write(head + v4 + rows)

# A 16-colour palette and an 8-bit top-down bitmap over it.
pal16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
         (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
         (255, 0, 255), (0, 255, 255), (255, 255, 255)]
def idx(x, y):
    return (x * 3 + y * 5 + (x * y) % 7) % 16
rows = b''.join(pad(bytes(idx(x, y) for x in range(W))) for y in range(H))
bmp('topdown8.bmp', W, -H, 8, 0, pal16, rows)

# RLE4 and RLE8 with encoded runs, absolute runs, a delta and end-of-line,
# over a 16 x 6 picture (the delta leaves pixels at index 0).
def rle(four):
    data = bytearray()
    for y in range(6):
        if y == 2:
            data += bytes((0, 2, 3, 1))            # delta: 3 right, 1 down
            data += bytes((5, 0x9A if four else 9))  # run of 5 from (3, 3)
            data += bytes((0, 0))
            continue
        row = [idx(x, y) for x in range(16)]
        data += bytes((4, (row[0] << 4 | row[1]) if four else row[0]))   # encoded run
        absolute = row[4:11]                                              # 7 pixels
        if four:
            packed = bytes((absolute[i] << 4 | (absolute[i + 1] if i + 1 < 7 else 0)) for i in range(0, 7, 2))
            data += bytes((0, 7)) + packed + (b'\0' if 7 % 4 in (1, 2) else b'')
        else:
            data += bytes((0, 7)) + bytes(absolute) + b'\0'
        data += bytes((5, row[11] << 4 | row[12])) if four else bytes((5, row[11]))
        data += bytes((0, 0))
    data += bytes((0, 1))
    return bytes(data)
bmp('rle4.bmp', 16, 6, 4, 2, pal16, rle(True), colors_used=16)
bmp('rle8.bmp', 16, 6, 8, 1, pal16, rle(False), colors_used=16)

# Icon: 16, 32 and 48 pixel images of 4 bits over the 16-colour palette. Index
# 0 under a set mask bit is transparent; index 0 under a clear bit stays black;
# a set mask bit over index 9 keeps red.
def icon_image(n):
    colour, mask = [], []
    for y in range(n):  # file rows bottom-up; y counts from the top
        ry = n - 1 - y
        cols, bits = [], []
        for x in range(n):
            if x < 3 and ry < 3:
                cols.append(0); bits.append(1)        # transparent corner
            elif x == n - 1 and ry == 0:
                cols.append(0); bits.append(0)        # black, not transparent
            elif x == n - 2 and ry == 0:
                cols.append(9); bits.append(1)        # masked but not index 0
            else:
                cols.append(1 + (x + ry) % 15); bits.append(0)
        colour.append(pad(bytes((cols[i] << 4) | cols[i + 1] for i in range(0, n, 2))))
        mask.append(pad(bytes(sum(bits[i + k] << (7 - k) for k in range(8)) for i in range(0, n, 8))))
    colour.reverse(); mask.reverse()  # bottom-up
    info = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 0, 0)
    table = b''.join(bytes((b, g, r, 0)) for r, g, b in pal16)
    return info + table + b''.join(colour) + b''.join(mask)
images = [icon_image(n) for n in (16, 32, 48)]
head = struct.pack('<HHH', 0, 1, len(images))
offset = 6 + 16 * len(images)
entries = b''
for n, data in zip((16, 32, 48), images):
    entries += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(data), offset)
    offset += len(data)
open(f'{out}/icon4.ico', 'wb').write(head + entries + b''.join(images))

# ---- malformed inputs: each must fail cleanly (or decode what is there) ----
good = open(f'{out}/bmp24.bmp', 'rb').read()
def patched(data, at, fmt, value):
    d = bytearray(data)
    struct.pack_into(fmt, d, at, value)
    return bytes(d)
bad = {
    'bad_short_header.bmp': good[:20],
    'bad_pixel_offset.bmp': patched(good, 10, '<I', 0x7FFFFFF0),
    'bad_huge.bmp': patched(patched(good, 18, '<i', 100000), 22, '<i', 100000),
    'bad_zero_width.bmp': patched(good, 18, '<i', 0),
    'bad_min_height.bmp': patched(good, 22, '<i', -2**31),
    'bad_header_size.bmp': patched(good, 14, '<I', 0xFFFFFFF0),
}
pal_bmp = open(f'{out}/bmp8.bmp', 'rb').read()
bad['bad_color_count.bmp'] = patched(pal_bmp, 46, '<I', 100000)
# 32-bit bit fields with no green mask: green is 0, nothing divides by it.
bad['bad_zero_mask.bmp'] = patched(open(f'{out}/bf32rgba.bmp', 'rb').read(), 14 + 44, '<I', 0)
# RLE8 whose runs pass the row end and whose delta jumps far past the image.
overrun = bytes((255, 3, 255, 4, 0, 2, 250, 250, 10, 5, 0, 1))
bmp('bad_rle_overrun.bmp', 16, 6, 8, 1, pal16, overrun, colors_used=16)
for name, data in bad.items():
    open(f'{out}/{name}', 'wb').write(data)

icon = open(f'{out}/icon4.ico', 'rb').read()
open(f'{out}/bad_ico_offset.ico', 'wb').write(patched(icon, 6 + 16 + 12, '<I', 0x7FFFFFF0))
open(f'{out}/bad_ico_count.ico', 'wb').write(patched(icon, 4, '<H', 1000))

# GIFs: a 4 x 2 picture with a 4-entry global table; codes of 3 bits.
def gif(screen, codes, min_code=2, frame=None, trailer=True):
    sw, sh = screen
    fx, fy, fw, fh = frame or (0, 0, sw, sh)
    head = b'GIF89a' + struct.pack('<HHBBB', sw, sh, 0x81, 0, 0) + bytes((0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255))
    # Code widths follow the decoder: they grow with the table, Clear resets them.
    clear = 1 << min_code
    bits, acc, n, width = bytearray(), 0, 0, min_code + 1
    nxt, limit = clear + 2, 1 << width
    for c in codes:
        acc |= c << n; n += width
        while n >= 8:
            bits.append(acc & 255); acc >>= 8; n -= 8
        nxt += 1
        if nxt > limit and width < 12:
            limit *= 2; width += 1
        if c == clear:
            nxt, width = clear + 2, min_code + 1
            limit = 1 << width
    if n:
        bits.append(acc & 255)
    data = bytes((len(bits),)) + bytes(bits) + b'\0'
    desc = b',' + struct.pack('<HHHHB', fx, fy, fw, fh, 0) + bytes((min_code,)) + data
    return head + desc + (b';' if trailer else b'')
tiny = [4, 1, 2, 4, 3, 0, 4, 1, 2, 4, 3, 0, 5]
open(f'{out}/tiny.gif', 'wb').write(gif((4, 2), tiny))
open(f'{out}/bad_lzw_code.gif', 'wb').write(gif((4, 2), [4, 1, 7, 3, 0, 1, 2, 3, 0, 5]))
open(f'{out}/bad_lzw_early_end.gif', 'wb').write(gif((4, 2), [4, 1, 2, 5]))
open(f'{out}/bad_no_trailer.gif', 'wb').write(gif((4, 2), tiny, trailer=False))
open(f'{out}/bad_huge_screen.gif', 'wb').write(gif((65535, 65535), [4, 1, 5], frame=(0, 0, 1, 1)))
open(f'{out}/bad_zero_frame.gif', 'wb').write(gif((4, 2), [4, 5], frame=(0, 0, 0, 0)))
open(f'{out}/bad_min_code.gif', 'wb').write(gif((4, 2), [1 << 12, 1, 2], min_code=12))
