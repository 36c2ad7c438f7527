"""make-icon.py OUT.ico [GLYPH]: writes one of the program's icons (16 x 16
and 32 x 32, 32-bit with alpha). GLYPH is "quill" (the program's icon, the
default: a slanted quill on a round dark badge), "tag" (a price tag, the tag
folders' icon), "search" (a magnifying glass, the search results' icon),
"folder" (the folder icon of the file-type list) or one of the file kinds'
icons: "picture" (a landscape on a page), "raw" (a camera on a page),
"vector" (a drawn curve on a page), "video" (a film strip), "audio" (a
note) and "file" (a plain page, for a type of no kind)."""
import math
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


def page(s, x, y):
    # A sheet with its top right corner folded: (inside, rim) or None.
    left, right, top, bottom = 2.5 * s, 13.49 * s, 0.5 * s, 15.49 * s
    fold = 4 * s
    if not (left <= x <= right and top <= y <= bottom):
        return None
    if x - (right - fold) > y - top:
        return None
    rim = x - left < s or right - x < s or y - top < s or bottom - y < s or abs((x - (right - fold)) - (y - top)) < s
    return rim


def on_page(inner):
    # `inner` paints the sheet's middle (coordinates in 16ths) or leaves it white.
    def glyph(size, x, y):
        s = size / 16.0
        rim = page(s, x, y)
        if rim is None:
            return CLEAR
        if rim:
            return (110, 110, 110, 255)  # BGRA: grey rim
        return inner(x / s, y / s) or (255, 255, 255, 255)
    return glyph


def landscape(u, v):
    # Sky, a sun and a green hill.
    if not (4 <= u <= 12 and 5 <= v <= 12):
        return None
    if (u - 10) ** 2 + (v - 7) ** 2 <= 1.6:
        return (30, 200, 250, 255)   # BGRA: yellow sun
    if v >= 9 + 3 * ((u - 7) / 4.5) ** 2:
        return (40, 160, 40, 255)    # BGRA: green hill
    return (240, 190, 120, 255)      # BGRA: light blue sky


def camera(u, v):
    # A camera body with a round lens and a bump on top.
    if 6 <= u <= 9 and 5 <= v < 6.5:
        return (50, 50, 50, 255)
    if 4 <= u <= 12 and 6.5 <= v <= 12:
        if (u - 8) ** 2 + (v - 9.3) ** 2 <= 3.2:
            return (200, 120, 60, 255) if (u - 8) ** 2 + (v - 9.3) ** 2 <= 1.2 else (20, 20, 20, 255)
        return (70, 70, 70, 255)     # BGRA: dark grey body
    return None


def curve(u, v):
    # A red wave drawn across the page, over a blue square.
    if abs(v - (8.5 - 2.5 * math.sin((u - 4) / 8.0 * 2 * math.pi))) <= 0.9 and 4 <= u <= 12:
        return (40, 40, 220, 255)    # BGRA: red curve
    if 5 <= u <= 9 and 9 <= v <= 12:
        return (210, 120, 40, 255)   # BGRA: blue square
    return None


def film(size, x, y):
    # A dark film strip with light perforations and a blue frame.
    s = size / 16.0
    if not (1 * s <= x <= 14.99 * s and 2.5 * s <= y <= 13.49 * s):
        return CLEAR
    u, v = x / s, y / s
    if v < 4.5 or v > 11.5:
        return (230, 230, 230, 255) if (int(u) % 3 == 1 and 3 <= v <= 13) else (40, 40, 40, 255)
    if 3 <= u <= 13 and 5.5 <= v <= 10.5:
        return (200, 140, 70, 255)   # BGRA: blue picture frame
    return (40, 40, 40, 255)


def note(size, x, y):
    # A purple pair of quavers joined by a beam.
    s = size / 16.0
    u, v = x / s, y / s
    colour = (160, 40, 120, 255)     # BGRA: purple
    for cx in (4.5, 11):
        if ((u - cx) / 2.2) ** 2 + ((v - 12.3) / 1.6) ** 2 <= 1:
            return colour
        if cx + 1 <= u <= cx + 2.2 and 3 <= v <= 12.3:
            return colour
    if 5.5 <= u <= 13.2 and 2 + (u - 5.5) * -0.13 <= v <= 4.5 + (u - 5.5) * -0.13:
        return colour
    return CLEAR


def folder(size, x, y):
    # A yellow folder with a tab on its upper left.
    s = size / 16.0
    u, v = x / s, y / s
    if 1 <= u <= 7 and 2.5 <= v < 4.5:
        return (40, 170, 220, 255)   # BGRA: darker tab
    if 1 <= u <= 14.99 and 4.5 <= v <= 13.49:
        rim = u < 2 or u > 14 or v < 5.5 or v > 12.5
        return (20, 130, 190, 255) if rim else (80, 210, 250, 255)
    return CLEAR


GLYPHS = {
    "quill": quill, "tag": tag, "search": search, "folder": folder,
    "picture": on_page(landscape), "raw": on_page(camera), "vector": on_page(curve),
    "video": film, "audio": note, "file": on_page(lambda u, v: None),
}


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
