#!/usr/bin/env python3
"""make-maker-notes.py BASE.jpg OUTDIR: JPEG files whose Exif holds a small
hand-built maker-note block of one camera maker each, with Make set to match.

The Exif block (big-endian TIFF: IFD0 with Make, Model and the Exif pointer,
the Exif IFD with the MakerNote) is written here byte by byte and put after
the JPEG's SOI. Entries hold their values inline (four bytes or less) except
in the Fujifilm note, whose offsets count from the note's own start."""
import struct
import sys

SHORT, LONG, RATIONAL, ASCII, UNDEFINED = 3, 4, 5, 2, 7
SIZES = {SHORT: 2, LONG: 4, RATIONAL: 8, ASCII: 1, UNDEFINED: 1}


def pack_values(order, kind, values):
    if kind in (ASCII, UNDEFINED):
        return bytes(values)
    if kind == RATIONAL:
        return b"".join(struct.pack(order + "II", n, d) for n, d in values)
    return b"".join(struct.pack(order + ("H" if kind == SHORT else "I"), v) for v in values)


def ifd(order, entries, data_offset, with_next=True):
    """An IFD of (tag, type, count, packed value) entries; values longer than
    four bytes go after it at data_offset (which the caller counts from
    wherever the note's offsets count)."""
    head = struct.pack(order + "H", len(entries))
    body, extra = b"", b""
    size = 2 + 12 * len(entries) + (4 if with_next else 0)
    for tag, kind, count, raw in sorted(entries):
        if len(raw) <= 4:
            field = raw.ljust(4, b"\0")
        else:
            field = struct.pack(order + "I", data_offset + size + len(extra))
            extra += raw + (b"\0" if len(raw) % 2 else b"")
        body += struct.pack(order + "HHI", tag, kind, count) + field
    return head + body + (struct.pack(order + "I", 0) if with_next else b"") + extra


def entry(order, tag, kind, values):
    raw = pack_values(order, kind, values)
    return (tag, kind, len(raw) // SIZES[kind], raw)


def ascii(text):
    return list(text.encode("ascii") + b"\0")


def exif_block(make, note):
    order = ">"
    make_raw = bytes(ascii(make))
    model_raw = bytes(ascii("Fixture"))
    # IFD0 at 8: Make, Model, ExifTag; then their strings; then the Exif IFD.
    ifd0_size = 2 + 12 * 3 + 4
    strings_at = 8 + ifd0_size
    exif_at = strings_at + len(make_raw) + len(model_raw)
    exif_at += exif_at % 2
    ifd0 = struct.pack(">H", 3)
    ifd0 += struct.pack(">HHII", 0x010F, ASCII, len(make_raw), strings_at)
    ifd0 += struct.pack(">HHII", 0x0110, ASCII, len(model_raw), strings_at + len(make_raw))
    ifd0 += struct.pack(">HHII", 0x8769, LONG, 1, exif_at)
    ifd0 += struct.pack(">I", 0)
    tiff = b"MM\0\x2a" + struct.pack(">I", 8) + ifd0 + make_raw + model_raw
    tiff = tiff.ljust(exif_at, b"\0")
    note_at = exif_at + 2 + 12 + 4
    tiff += struct.pack(">H", 1) + struct.pack(">HHII", 0x927C, UNDEFINED, len(note), note_at) + struct.pack(">I", 0)
    tiff += note
    return tiff, note_at


def plain_note(entries, header=b"", order=">", with_next=True):
    return header + ifd(order, entries, 0, with_next)


def notes():
    be = ">"
    yield "canon", "Canon", plain_note([
        entry(be, 0x0000, SHORT, [7]),
        entry(be, 0x0003, SHORT, [1, 2]),
        entry(be, 0x0008, LONG, [1001234]),      # FileNumber to the library: no row
        entry(be, 0x000C, LONG, [1234567]),
        entry(be, 0x0010, LONG, [0x80000001]),
    ])
    le = "<"
    fuji = [
        entry(le, 0x0000, UNDEFINED, list(b"0130")),
        entry(le, 0x1001, SHORT, [3]),
        entry(le, 0x1002, SHORT, [0]),
        entry(le, 0x1022, SHORT, [1]),
        entry(le, 0x1404, RATIONAL, [(183, 10)]),
        entry(le, 0x1405, RATIONAL, [(50, 1)]),
    ]
    yield "fujifilm", "FUJIFILM", b"FUJIFILM" + struct.pack("<I", 12) + ifd(le, fuji, 12)
    yield "minolta", "Minolta", plain_note([
        entry(be, 0x0101, LONG, [1]),
        entry(be, 0x0102, LONG, [2]),
        entry(be, 0x0107, LONG, [5]),
    ])
    yield "nikon", "NIKON", plain_note([
        entry(be, 0x0001, UNDEFINED, list(b"0100")),
        entry(be, 0x0002, SHORT, [0, 200]),
        entry(be, 0x000A, SHORT, [3]),
    ])
    yield "olympus", "OLYMPUS", plain_note([
        entry(be, 0x0201, SHORT, [2]),
        entry(be, 0x0202, SHORT, [0]),
        entry(be, 0x0301, SHORT, [1]),          # named by the library: no row
        entry(be, 0x100F, SHORT, [2]),
        entry(be, 0x1013, SHORT, [4]),
        entry(be, 0x102A, SHORT, [3]),          # SharpnessFactor again
    ], header=b"OLYMP\0\x01\0")
    yield "panasonic", "Panasonic", plain_note([
        entry(be, 0x0001, SHORT, [2]),
        entry(be, 0x0003, SHORT, [1]),
        entry(be, 0x0004, SHORT, [9]),
        entry(be, 0x0007, SHORT, [1]),
        entry(be, 0x000F, SHORT, [1, 0]),       # AFMode: no row
    ], header=b"Panasonic\0\0\0", with_next=False)
    yield "pentax", "PENTAX Corporation", plain_note([
        entry(be, 0x0001, SHORT, [1]),
        entry(be, 0x0012, LONG, [1234]),
        entry(be, 0x0013, SHORT, [28]),
        entry(be, 0x0017, SHORT, [2]),
        entry(be, 0x0019, SHORT, [1]),          # WhiteBalance to the library: no row
        entry(be, 0x001D, LONG, [1830]),
        entry(be, 0x0037, SHORT, [1]),
    ], header=b"AOC\0MM")
    yield "sigma", "SIGMA", plain_note([
        entry(be, 0x0002, ASCII, ascii("123")),
        entry(be, 0x0003, ASCII, ascii("SGL")),
        entry(be, 0x0008, ASCII, ascii("P")),
        entry(be, 0x0009, ASCII, ascii("A")),
    ], header=b"SIGMA\0\0\0\x01\0")
    yield "sony", "SONY", plain_note([
        entry(be, 0x0102, LONG, [2]),
    ])


def main():
    base, out = sys.argv[1], sys.argv[2]
    jpeg = open(base, "rb").read()
    assert jpeg[:2] == b"\xff\xd8"
    for name, make, note in notes():
        tiff, _ = exif_block(make, note)
        payload = b"Exif\0\0" + tiff
        app1 = b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload
        with open("%s/maker-%s.jpg" % (out, name), "wb") as f:
            f.write(jpeg[:2] + app1 + jpeg[2:])


main()
