"""make-icon.py OUT.ico [GLYPH]: writes one of the program's icons (16 x 16
and 32 x 32, 32-bit with alpha). GLYPH is "quill" (the program's icon, the
default: a slanted quill on a round dark badge), "tag" (a price tag, the tag
folders' icon) or "search" (a magnifying glass, the search results' icon)."""
import struct
import sys

CLEAR = (0, 0, 0, 0)


def quill(size, x, y):
    c = (size - 1) / 2.0
    dx, dy = x - c, y - c
    if dx * dx + dy * dy > (size / 2.0) ** 2:
        return CLEAR
    if abs(x - y) <= max(1, size // 10) and x > size // 5:
        return (235, 240, 245, 255)  # BGRA: near white
    return (90, 60, 30, 255)         # BGRA: dark blue


def tag(size, x, y):
    # A tag lying on its side: square body on the right, point on the left,
    # a punched hole near the point.
    s = size / 16.0
    top, bottom = 3 * s, 12.99 * s
    mid = (top + bottom) / 2.0
    point = 1 * s
    shoulder = point + (bottom - top) / 2.0
    right = 14.99 * s
    if not (top <= y <= bottom and point <= x <= right):
        return CLEAR
    if x < shoulder and abs(y - mid) > (x - point):
        return CLEAR
    hx, hy = shoulder + 0.5 * s, mid
    if (x - hx) ** 2 + (y - hy) ** 2 <= (1.3 * s) ** 2:
        return CLEAR
    edge = y - top < s or bottom - y < s or right - x < s or (x < shoulder and abs(y - mid) > (x - point) - 1.2 * s)
    return (20, 90, 170, 255) if edge else (60, 170, 240, 255)  # BGRA: brown rim, amber body


def search(size, x, y):
    # A magnifying glass: a ring with a light lens, the handle to the lower right.
    s = size / 16.0
    cx, cy, r = 6 * s, 6 * s, 4.6 * s
    d2 = (x - cx) ** 2 + (y - cy) ** 2
    if d2 <= (r - 1.4 * s) ** 2:
        return (250, 230, 200, 255)  # BGRA: pale blue glass
    if d2 <= r * r:
        return (60, 60, 60, 255)     # BGRA: dark ring
    if x >= 9 * s and y >= 9 * s and abs(x - y) <= 1.3 * s and x <= 14.99 * s:
        return (40, 70, 110, 255)    # BGRA: brown handle
    return CLEAR


GLYPHS = {"quill": quill, "tag": tag, "search": search}


def image(size, glyph):
    rows = [[glyph(size, x, y) for x in range(size)] for y in range(size)]
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes(p) for row in reversed(rows) for p in row)
    mask_row = ((size + 31) // 32) * 4
    mask = b"\0" * (mask_row * size)
    return header + xor + mask


def main(out, name="quill"):
    glyph = GLYPHS[name]
    images = [image(16, glyph), image(32, glyph)]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, blob in zip((16, 32), images):
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    with open(out, "wb") as f:
        f.write(data + entries + b"".join(images))


if __name__ == "__main__":
    main(*sys.argv[1:3])
