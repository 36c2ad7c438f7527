#!/usr/bin/env python3
"""make-damaged.py BASE.jpg OUTDIR: pictures with one damaged metadata block
each, built byte by byte:
  damaged-ifd-loop.jpg   IFD0 whose next IFD and Exif pointer lead back to itself
  damaged-count.jpg      entries whose counts reach far past the block's end
  damaged-xmp.jpg        an XMP segment that is no XML
  damaged-iptc.jpg       an IPTC dataset whose length runs past its block
  damaged-bigxmp.tif     a TIFF carrying a 10 MB XMP packet
  damaged-dates.jpg      Exif dates that are no dates"""
import struct
import sys

ASCII, SHORT, LONG, UNDEFINED = 2, 3, 4, 7


def tiff(entries, next_ifd=0, extra=b""):
    """Big-endian TIFF with one IFD at 8; entries are (tag, type, count,
    4-byte field) and extra data follows the IFD at 8 + its size."""
    ifd = struct.pack(">H", len(entries))
    for tag, kind, count, field in entries:
        ifd += struct.pack(">HHI", tag, kind, count) + field
    ifd += struct.pack(">I", next_ifd)
    return b"MM\0\x2a" + struct.pack(">I", 8) + ifd + extra


def after_ifd(n):
    return 8 + 2 + 12 * n + 4


def ascii_entries(pairs, total):
    """ASCII entries whose texts follow an IFD of `total` entries."""
    extra, entries = b"", []
    at = after_ifd(total)
    for tag, text in pairs:
        raw = text.encode("ascii") + b"\0"
        entries.append((tag, ASCII, len(raw), struct.pack(">I", at + len(extra))))
        extra += raw + (b"\0" if len(raw) % 2 else b"")
    return entries, extra


def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def jpeg_with(base, *segments):
    return base[:2] + b"".join(segments) + base[2:]


def exif_segment(block):
    return segment(0xE1, b"Exif\0\0" + block)


def main():
    base_path, out = sys.argv[1], sys.argv[2]
    base = open(base_path, "rb").read()

    def write(name, data):
        with open("%s/%s" % (out, name), "wb") as f:
            f.write(data)

    entries, extra = ascii_entries([(0x010F, "Loop")], 2)
    entries.append((0x8769, LONG, 1, struct.pack(">I", 8)))  # Exif IFD = IFD0
    write("damaged-ifd-loop.jpg", jpeg_with(base, exif_segment(tiff(sorted(entries), 8, extra))))

    entries = [
        (0x010F, ASCII, 0x10000000, struct.pack(">I", 8)),
        (0x0110, ASCII, 50, struct.pack(">I", 0x7FFFFF00)),
        (0x0112, SHORT, 0x40000000, struct.pack(">I", 16)),
    ]
    write("damaged-count.jpg", jpeg_with(base, exif_segment(tiff(entries))))

    xmp = b"http://ns.adobe.com/xap/1.0/\0" + b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF this is no XML <<<"
    write("damaged-xmp.jpg", jpeg_with(base, segment(0xE1, xmp)))

    iptc = b"\x1c\x01\x00\x00\x02\x00\x04" + b"\x1c\x02\x19\x7f\xf0" + b"short"
    resource = b"8BIM" + struct.pack(">H", 0x0404) + b"\0\0" + struct.pack(">I", len(iptc) + 4000) + iptc
    write("damaged-iptc.jpg", jpeg_with(base, segment(0xED, b"Photoshop 3.0\0" + resource)))

    entries, extra = ascii_entries([(0x0132, "not a date!")], 2)
    exif_at = after_ifd(2) + len(extra)
    entries.append((0x8769, LONG, 1, struct.pack(">I", exif_at)))
    dates = [b"0000:00:00 00:00:00\0", b"2008:13:45 25:61:61\0"]
    sub_at = exif_at + 2 + 12 * 2 + 4
    sub = struct.pack(">H", 2)
    sub += struct.pack(">HHII", 0x9003, ASCII, 20, sub_at)
    sub += struct.pack(">HHII", 0x9004, ASCII, 20, sub_at + 20)
    sub += struct.pack(">I", 0) + b"".join(dates)
    write("damaged-dates.jpg", jpeg_with(base, exif_segment(tiff(sorted(entries), 0, extra + sub))))

    # A one-pixel grey TIFF whose XMP packet (tag 700) is 10 MB of valid XML.
    filler = b"x" * (10 * 1024 * 1024)
    packet = (b"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
              b"<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
              b"<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/tiff'>"
              b"<dc:source>" + filler + b"</dc:source></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>")
    n = 9
    data_at = after_ifd(n)
    pixel_at, packet_at = data_at, data_at + 2
    entries = [
        (0x0100, SHORT, 1, struct.pack(">HH", 1, 0)),
        (0x0101, SHORT, 1, struct.pack(">HH", 1, 0)),
        (0x0102, SHORT, 1, struct.pack(">HH", 8, 0)),
        (0x0103, SHORT, 1, struct.pack(">HH", 1, 0)),
        (0x0106, SHORT, 1, struct.pack(">HH", 1, 0)),
        (0x0111, LONG, 1, struct.pack(">I", pixel_at)),
        (0x0115, SHORT, 1, struct.pack(">HH", 1, 0)),
        (0x0117, LONG, 1, struct.pack(">I", 1)),
        (0x02BC, 1, len(packet), struct.pack(">I", packet_at)),
    ]
    write("damaged-bigxmp.tif", tiff(entries, 0, b"\x80\0" + packet))


main()
