#!/usr/bin/env python3
"""psp_reference.py IN.psp OUT: an independent reading of a real Paint Shop
Pro file's composite picture, for the decoder's tests. Writes OUT.jpg when
the composite bank holds a JPEG composite (image type 8), for djpeg to
decode; otherwise OUT.rgb (8-bit RGB, top row first) from the composite
image block's red, green and blue channels (deflated or raw), which must
all be there. Blocks: "~BK\\0", u16 id, u32 length; the composite bank (16)
holds attributes (17), JPEG (18) and composite image (9) blocks."""
import struct
import sys
import zlib

data = open(sys.argv[1], 'rb').read()
out = sys.argv[2]
assert data[:27] == b'Paint Shop Pro Image File\n\x1a'


def blocks(start, end):
    at = start
    while at + 10 <= end and data[at:at + 4] == b'~BK\0':
        kind, length = struct.unpack_from('<HI', data, at + 4)
        yield kind, at + 10, length
        at += 10 + length


top = {kind: (body, length) for kind, body, length in blocks(36, len(data))}
bank, bank_length = top[16]
chunk = struct.unpack_from('<I', data, bank)[0]
size = None
for kind, body, length in blocks(bank + chunk, bank + bank_length):
    if kind == 17:
        # The composite's own attributes (type 0), not the thumbnail's (1).
        _, width, height, depth, compression, _, _, role = struct.unpack_from('<IiiHHHIH', data, body)
        if role == 0:
            size = (width, height, compression)
    elif kind == 18:
        head = struct.unpack_from('<I', data, body)[0]
        if struct.unpack_from('<H', data, body + 12)[0] == 8:
            open(out + '.jpg', 'wb').write(data[body + head:body + length])
            sys.exit(0)
    elif kind == 9:
        width, height, compression = size
        head = struct.unpack_from('<I', data, body)[0]
        planes = {}
        for ckind, cbody, clength in blocks(body + head, body + length):
            assert ckind == 5
            chead, packed, _, _, channel = struct.unpack_from('<IIIHH', data, cbody)
            raw = data[cbody + chead:cbody + chead + packed]
            planes[channel] = zlib.decompress(raw) if compression == 2 else raw
        rgb = bytearray()
        for i in range(width * height):
            rgb += bytes([planes[1][i], planes[2][i], planes[3][i]])
        open(out + '.rgb', 'wb').write(rgb)
        sys.exit(0)
sys.exit('no composite picture in ' + sys.argv[1])
