#!/usr/bin/env python3
"""Writes the files no Debian tool makes for the codec tests: PSP files (no
tool writes the format), a 16-bit TGA, Windows metafiles with and without a
placeable header, and one malformed file per fault class of every decoder.
Each record is spelled out below, so this script is the documentation of
the bytes. Usage: codec_fixtures.py OUTDIR"""
import struct
import sys
import zlib

out = sys.argv[1]


def write(name, data):
    with open(f'{out}/{name}', 'wb') as f:
        f.write(data)


# ---- PSP ----------------------------------------------------------------
# File header: signature (32) + u16 major + u16 minor. Block: "~BK\0", u16 id,
# u32 length of what follows.
PSP_SIGNATURE = b'Paint Shop Pro Image File\n\x1a' + b'\0' * 5


def block(block_id, body):
    return b'~BK\0' + struct.pack('<HI', block_id, len(body)) + body


def image_attributes(width, height, compression, depth):
    # u32 chunk; i32 width; i32 height; 8 (resolution) + 1 (unit) skipped;
    # u16 compression; u16 bit depth; 5 more bytes (planes, colour count)
    return block(0, struct.pack('<Iii8sBHH5s', 30, width, height, b'\0' * 8, 0, compression, depth, b'\0' * 5))


def palette(entries):
    # u32 chunk; u32 count; count x (blue, green, red, reserved)
    return block(2, struct.pack('<II', 8, len(entries)) + b''.join(bytes((b, g, r, 0)) for r, g, b in entries))


def runs(data):
    # Run-length packing: a count above 128 repeats the next byte count - 128
    # times; a count up to 128 brings that many literal bytes.
    out, i = b'', 0
    while i < len(data):
        n = 1
        while i + n < len(data) and n < 127 and data[i + n] == data[i]:
            n += 1
        if n >= 3:
            out += bytes((128 + n, data[i]))
        else:
            n = min(len(data) - i, 128)
            out += bytes((n,)) + data[i:i + n]
        i += n
    return out


def channel(data, compression, channel_type=0):
    # u32 chunk 16; u32 compressed length; u32 uncompressed length; u16 bitmap
    # type; u16 channel type (0 composite, 1 red, 2 green, 3 blue); the data
    packed = zlib.compress(data) if compression == 2 else runs(data) if compression == 1 else data
    return block(5, struct.pack('<IIIHH', 16, len(packed), len(data), 0, channel_type) + packed)


def psp(*blocks):
    return PSP_SIGNATURE + struct.pack('<HH', 5, 0) + b''.join(blocks)


W, H = 7, 5
pal16 = [((i * 16) & 255, (255 - i * 16) & 255, (i * 40) & 255) for i in range(16)]
indices = bytes((x + 2 * y) % 16 for y in range(H) for x in range(W))
write('psp8_raw.psp', psp(image_attributes(W, H, 0, 8), palette(pal16), channel(indices, 0)))
write('psp8_deflate.psp', psp(image_attributes(W, H, 2, 8), palette(pal16), block(99, b'skipped'), channel(indices, 2)))
# 24 bits: three deflated channels, red, green, blue; red = 30x, green = 40y, blue = x * y.
red = bytes(30 * x for y in range(H) for x in range(W))
green = bytes(40 * y for y in range(H) for x in range(W))
blue = bytes(x * y for y in range(H) for x in range(W))
write('psp24_deflate.psp', psp(image_attributes(W, H, 2, 24), channel(red, 2, 1), channel(green, 2, 2),
                                channel(blue, 2, 3)))
# The layout of files of major version 5: layers in a layer start block
# (id 3, skipped), then a composite image bank whose composite image block
# (id 9: u32 chunk 8; u16 bitmap count; u16 channel count) holds the three
# channels, run-length packed.
write('psp24_rle.psp', psp(image_attributes(W, H, 1, 24), block(3, b'layers are not read'),
                           block(16, struct.pack('<II', 8, 1)),
                           block(17, struct.pack('<IiiHHHIH', 24, W, H, 24, 1, 1, 0, 8)),
                           block(9, struct.pack('<IHH', 8, 1, 3)),
                           channel(red, 1, 1), channel(green, 1, 2), channel(blue, 1, 3)))
# A composite image bank (u32 chunk 8; u32 count) holding composite image
# attributes (u32 chunk; i32 width; i32 height; u16 depth; u16 compression;
# u16, u32, u16) of 37 x 23 and a JPEG block (u32 chunk 14; u32 sizes x 2;
# u16 image type 8) carrying psp_src.jpg (made by ImageMagick beforehand).
try:
    jpeg_data = open(f'{out}/psp_src.jpg', 'rb').read()
except OSError:
    jpeg_data = b'\xff\xd8\xff\xd9'
composite = block(17, struct.pack('<IiiHHHIH', 24, 37, 23, 24, 0, 1, 0, 0))
jpeg = block(18, struct.pack('<IIIH', 14, len(jpeg_data), 37 * 23 * 3, 8) + jpeg_data)
other_jpeg = block(18, struct.pack('<IIIH', 14, 4, 4, 7) + b'\xff\xd8\xff\xd9')  # not the composite: skipped
write('psp_jpeg.psp', psp(block(16, struct.pack('<II', 8, 1)), composite, other_jpeg, jpeg))

# Bad PSP files.
write('bad_psp_signature.psp', b'Paint Shop Pro Image Filf\n\x1a' + b'\0' * 9)
write('bad_psp_block_length.psp', psp(image_attributes(W, H, 0, 8), b'~BK\0' + struct.pack('<HI', 7, 1 << 30)))
write('bad_psp_no_picture.psp', psp(image_attributes(W, H, 0, 8), palette(pal16)))
write('bad_psp_inflate.psp', psp(image_attributes(W, H, 2, 8),
                                 block(5, struct.pack('<IIIHH', 16, 9, W * H, 0, 0) + b'not zlib!')))
write('bad_psp_huge.psp', psp(image_attributes(0x7FFFFFFF, 0x7FFFFFFF, 2, 8),
                              block(5, struct.pack('<IIIHH', 16, 9, 0xFFFFFFF0, 0, 0) + b'not zlib!')))
write('bad_psp_palette_count.psp', psp(image_attributes(W, H, 0, 8), block(2, struct.pack('<II', 8, 0xFFFFFFFF))))

# ---- TGA ----------------------------------------------------------------
# Header: id length, map type, image type, u16 first index, u16 map length,
# map entry bits, u16 x, u16 y, u16 width, u16 height, bits, descriptor.
def tga(image_type, width, height, bits, descriptor=0, map_type=0, first=0, map_len=0, entry_bits=0, rest=b''):
    return struct.pack('<BBBHHBHHHHBB', 0, map_type, image_type, first, map_len, entry_bits, 0, 0, width, height,
                       bits, descriptor) + rest


# 16 bits (0RRRRRGGGGGBBBBB), 2 x 2, stored top row first: white, red / green, blue.
write('tga16.tga', tga(2, 2, 2, 16, 0x20, rest=struct.pack('<4H', 0x7FFF, 0x7C00, 0x03E0, 0x001F)))
# Run-length 24 bits: packet 0x83 repeats one pixel four times; then 0x01: two literals.
write('tga24_packets.tga', tga(10, 6, 1, 24, 0x20, rest=b'\x83\x10\x20\x30' + b'\x01\x01\x02\x03\x04\x05\x06'))
write('bad_tga_bits.tga', tga(2, 4, 4, 33, rest=b'\0' * 64))
write('bad_tga_huge.tga', tga(2, 65535, 65535, 32, rest=b'\0' * 64))
write('bad_tga_rle_overrun.tga', tga(10, 4, 2, 24, rest=b'\xff\x10\x20\x30' + b'\x7f' + b'\x01' * 20))
write('bad_tga_map_index.tga', tga(1, 2, 2, 8, 0, 1, 250, 20, 24, rest=b'\x40' * 60 + b'\xff\xfe\xfd\x05'))
write('bad_tga_truncated.tga', tga(2, 8, 8, 24, rest=b'\x7f' * 50))

# ---- PCX ----------------------------------------------------------------
# Header: manufacturer 10, version 5, encoding 1, bits, x/y min, x/y max,
# dpi, 48-byte map, reserved, planes, bytes per line, palette info, filler.
def pcx(bits, x0, y0, x1, y1, planes, bpl, data=b'', manufacturer=10):
    head = struct.pack('<BBBBHHHHHH48sBBHH58s', manufacturer, 5, 1, bits, x0, y0, x1, y1, 72, 72, b'\0' * 48, 0,
                       planes, bpl, 1, b'\0' * 58)
    return head + data


write('pcx_offset.pcx', pcx(8, 10, 0, 19, 0, 1, 10, bytes(range(10))))  # x min 10, x max 19: 10 wide
write('bad_pcx_manufacturer.pcx', pcx(8, 0, 0, 3, 3, 1, 4, b'\0' * 16, manufacturer=5))
write('bad_pcx_run_overrun.pcx', pcx(8, 0, 0, 3, 1, 1, 4, b'\xff\x07' * 4))
write('bad_pcx_short_lines.pcx', pcx(8, 0, 0, 63, 1, 1, 2, b'\x01\x02\x03\x04'))
write('bad_pcx_zero_planes.pcx', pcx(8, 0, 0, 3, 3, 0, 4, b'\0' * 16))
write('bad_pcx_inverted.pcx', pcx(8, 9, 0, 3, 3, 1, 4, b'\0' * 16))
write('bad_pcx_huge.pcx', pcx(8, 0, 0, 65535, 65535, 1, 65535, b'\xc1\x05'))

# ---- Sun raster ---------------------------------------------------------
# Header: eight big-endian u32: magic, width, height, depth, length, type,
# map type, map length.
def ras(width, height, depth, kind, map_type=0, map_len=0, rest=b'', magic=0x59A66A95):
    return struct.pack('>8I', magic, width, height, depth, 0, kind, map_type, map_len) + rest


# Run-length: 0x80 0x00 is one 0x80; 0x80 0x03 0x41 is four 0x41 (8 bits, 5 x 1 + pad, grey).
write('ras_rle.ras', ras(5, 1, 8, 2, rest=b'\x80\x00\x80\x03\x41\x00'))
# Type 1, 24 bits: blue, green, red: 00 00 FF is red.
write('ras_bgr.ras', ras(1, 1, 24, 1, rest=b'\x00\x00\xff\x00'))
write('bad_ras_magic.ras', ras(4, 4, 8, 1, rest=b'\0' * 32, magic=0x59A66A96))
write('bad_ras_type.ras', ras(4, 4, 8, 5, rest=b'\0' * 32))
write('bad_ras_map.ras', ras(4, 4, 8, 1, 1, 0xFFFFFFF0, b'\0' * 32))
write('bad_ras_rle_overrun.ras', ras(4, 2, 24, 2, rest=b'\x80\xff\x11' * 3 + b'\x80'))
write('bad_ras_huge.ras', ras(0x7FFFFFFF, 0x7FFFFFFF, 24, 1, rest=b'\0' * 32))
write('bad_ras_truncated.ras', ras(16, 16, 8, 1, rest=b'\x33' * 20))

# ---- WBMP ---------------------------------------------------------------
write('bad_wbmp_integer.wbmp', b'\x00\x00' + b'\xff' * 8 + b'\x01\x01\x00')
write('bad_wbmp_huge.wbmp', b'\x00\x00\x87\xff\xff\xff\x7f\x87\xff\xff\xff\x7f\x00')
write('bad_wbmp_short.wbmp', b'\x00\x00\x10\x08' + b'\xaa\x55' * 3)
write('bad_wbmp_header.wbmp', b'\x00\x80\x80')
# Fixed header 0x80 0x00 (two bytes), width 10, height 2: rows of two bytes.
write('wbmp_ext_header.wbmp', b'\x00\x80\x00\x0a\x02' + b'\xff\xc0\x80\x3f')

# ---- PCD ----------------------------------------------------------------
write('bad_pcd_short.pcd', b'\0' * 72 + b'\x08' + b'\x80' * (0x30000 + 1000))

# ---- PSD ----------------------------------------------------------------
# Header: "8BPS", u16 version, 6 reserved, u16 channels, u32 height, u32
# width, u16 depth, u16 mode; then three u32-length sections; u16 compression.
def psd(channels, height, width, depth, mode, sections=(b'', b'', b''), compression=0, data=b'', version=1):
    head = b'8BPS' + struct.pack('>H6sHIIHH', version, b'\0' * 6, channels, height, width, depth, mode)
    return head + b''.join(struct.pack('>I', len(s)) + s for s in sections) + struct.pack('>H', compression) + data


write('bad_psd_short.psd', b'8BPS\x00\x01')
write('bad_psd_version.psd', psd(3, 2, 2, 8, 3, version=2, data=b'\0' * 12))
write('bad_psd_section.psd', psd(3, 2, 2, 8, 3)[:30] + struct.pack('>I', 1 << 30) + b'\0' * 16)
write('bad_psd_huge.psd', psd(3, 0x7FFFFFFF, 0x7FFFFFFF, 8, 3, data=b'\0' * 64))
# PackBits: -3 repeats the next byte 4 times (fits), then -127 (128 bytes: does not fit).
write('bad_psd_packbits.psd', psd(1, 2, 4, 8, 1, compression=1, data=b'\0\0\0\0' + b'\xfd\x11\x81\x22'))
write('bad_psd_no_channels.psd', psd(0, 2, 2, 8, 3, data=b'\0' * 4))
# CMYK stored as is: C = M = Y = 0, K = 255 is black; C = M = Y = K = 255 (no ink) is white.
write('psd_cmyk_edges.psd', psd(4, 1, 2, 8, 4, data=bytes((0, 255, 0, 255, 0, 255, 255, 255))))

# ---- WMF ----------------------------------------------------------------
# META_HEADER (9 words): type 1, header words 9, version 0x0300, u32 size in
# words, u16 objects, u32 largest record, u16 0. Records: u32 size in words,
# u16 function, parameters.
def record(function, *words):
    return struct.pack('<IH', 3 + len(words), function) + struct.pack(f'<{len(words)}h', *words)


records = b''.join([
    record(0x020B, 0, 0),                # SETWINDOWORG y, x
    record(0x020C, 100, 100),            # SETWINDOWEXT y, x
    record(0x02FA, 5, 0, 0, 0, 0),       # CREATEPENINDIRECT PS_NULL
    record(0x012D, 0),                   # SELECTOBJECT 0
    record(0x02FC, 0, 0x00FF, 0, 0),     # CREATEBRUSHINDIRECT solid, red (COLORREF 0x000000FF)
    record(0x012D, 1),                   # SELECTOBJECT 1
    record(0x041B, 101, 51, 0, 0),       # RECTANGLE bottom, right, top, left: the left half
    record(0x0000),                      # EOF
])
meta = struct.pack('<HHHIHIH', 1, 9, 0x0300, (18 + len(records)) // 2, 2, 8, 0) + records
write('plain.wmf', meta)
# Placeable header: key, handle, box 0,0 - 1440,720, 1440 units per inch,
# reserved, checksum (XOR of the first ten words).
box = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, 1440, 720, 1440, 0)
checksum = 0
for i in range(0, 20, 2):
    checksum ^= struct.unpack('<H', box[i:i + 2])[0]
write('placeable.wmf', box + struct.pack('<H', checksum) + meta)
bad_box = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, 1440, 720, 0, 0)
write('bad_wmf_units.wmf', bad_box + b'\0\0' + meta)
write('bad_emf_bitmap.emf', b'BM' + b'\0' * 60)
