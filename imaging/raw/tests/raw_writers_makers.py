#!/usr/bin/env python3
"""Test-only writers of maker metadata and containers: a Canon CIFF heap
around CRW data, maker notes inside Exif data (Nikon, Canon, Olympus), Fuji
RAF, Minolta MRW, RIFF, Sinar, Leaf packets, Rollei, CINE, X3F directories,
a JPEG with a CIFF heap and a headerless raw file with its companion JPEG.
Each writer documents its layout; loaders of these files are checked value
for value against NAME.mosaic (see raw_writers.py). Files whose metadata the
tests compare with exiftool get NAME.exiftool beside them (made by
make-fixtures.sh).

Usage: raw_writers_makers.py OUTDIR   (after raw_writers.py: uses its inputs)
"""
import os
import struct
import sys

import raw_writers as rw
from raw_writers import RGGB, Tiff, mosaic, pack16, tile, write, write_mosaic

OUT = sys.argv[1] if len(sys.argv) > 1 else '.'
rw.OUT = OUT


# ------------------------------------------------------------ CIFF heap -----
def ciff_heap(records, base):
    """A heap whose data starts at file offset `base`: records are (type,
    bytes) for data items or (type, value) with an int for the 0x5xxx kinds
    that keep their value in the length field, or (type, ('heap', records))
    for a nested heap. Layout: the items' data, then the u16 count and the
    10-byte records (type, length, offset from the heap start), then the u32
    offset of the table."""
    data = bytearray()
    table = []
    for type_, value in records:
        if isinstance(value, int):
            table.append((type_, value, 0))
            continue
        if isinstance(value, tuple) and value[0] == 'heap':
            value = ciff_heap(value[1], base + len(data))
        while len(data) & 1:
            data += b'\0'
        table.append((type_, len(value), len(data)))
        data += value
    while len(data) & 1:
        data += b'\0'
    table_at = len(data)
    data += struct.pack('<H', len(table))
    for type_, length, offset in table:
        data += struct.pack('<HII', type_, length, offset)
    data += struct.pack('<I', table_at)
    return bytes(data)


def crw_heap(name, picture, jpeg):
    """A Canon CRW: "II", u32 26, "HEAPCCDR", version; the heap spans from 26
    to the end. Its first item (type 0x2005) is the coded sensor data (as in
    raw_writers.crw, 62 x 96, no low bits) placed at file offset 540 by a
    filler item in front; then the metadata records, some in a nested heap
    (0x300A), and the embedded JPEG (0x2007). Values:
    make "Canon", model "Canon EOS Q1" (the make prefix is dropped), artist
    "Quill Tester", rotation 90, compression code 0, exposure (0x1818: bias
    -0.5, Tv 7 (1/128 s), Av 5 (f/5.657)), shot information (0x102A: ISO code
    160 (ISO 100), aperture 320 (f/32), shutter 192 (1/64 s), white balance
    1), colour balance (0x10A9, length 82: index 1 -> column 1, RGGB levels
    2000 1024 1025 1500 at 2 + 8 bytes), sensor 96 x 62 (0x1031), focal length
    35 mm (0x5029), file number 1234567, model id 0x80000999, time
    1100000000 (0x180E)."""
    sh, sw = 62, 96
    pic = tile(picture, sh, sw)
    values = mosaic(pic, RGGB, 4)
    stream = rw.crw_stream(values) + b'\xff\x00'
    filler = bytes(514)
    make_model = b'Canon\0Canon EOS Q1\0'
    image_info = struct.pack('<IIfi', 96, 62, 1.0, 90) + bytes(16)
    exposure = struct.pack('<fff', -0.5, 7.0, 5.0)
    shot = struct.pack('<22H', 0, 0, 160, 0, 320, 192, 0, 1, 0, 0, *([0] * 12)) + bytes(32)
    balance = struct.pack('<H', 0) + bytes(8) + struct.pack('<4H', 2000, 1024, 1025, 1500) + bytes(82 - 18)
    sensor = struct.pack('<8H', 0, 96, 62, 0, 0, 0, 0, 0)
    stamp = struct.pack('<III', 1100000000, 0, 0)
    inner = [(0x080A, make_model), (0x0810, b'Quill Tester\0'), (0x1810, image_info), (0x1835, struct.pack('<I', 0)),
             (0x1818, exposure), (0x102A, shot), (0x10A9, balance), (0x1031, sensor),
             (0x5029, (35 << 16) | 0), (0x5817, 1234567), (0x5834, 0x80000999), (0x180E, stamp)]
    # The JPEG lies past the first 16 KiB, where the loader looks for the
    # marks of low bits.
    pad = bytes(16384)
    heap = ciff_heap([(0x0000, filler), (0x2005, stream), (0x300A, ('heap', inner)), (0x0000, pad),
                      (0x2007, jpeg)], 26)
    head = b'II' + struct.pack('<I', 26) + b'HEAPCCDR' + struct.pack('<I', 0x10002) + bytes(8)
    data = head + heap
    assert data[540:540 + len(stream)] == stream
    write(name, data)
    write_mosaic(name, values)


# ------------------------------------------------------------ maker notes ---
class TiffAt(Tiff):
    """A Tiff whose entries can point at data placed beforehand:
    (tag, type, ('at', offset, count))."""

    def add_ifd(self, entries, next_offset=0):
        placed = [e for e in entries if isinstance(e[2], tuple)]
        plain = [e for e in entries if not isinstance(e[2], tuple)]
        at = Tiff.add_ifd(self, plain + [(tag, 4, [0]) for tag, _, _ in placed], next_offset)
        count = struct.unpack(self.e + 'H', self.data[at:at + 2])[0]
        for i in range(count):
            entry = at + 2 + 12 * i
            tag = struct.unpack(self.e + 'H', self.data[entry:entry + 2])[0]
            for ptag, ptype, (_, offset, n) in placed:
                if ptag == tag:
                    self.data[entry:entry + 12] = self.pack('HHII', tag, ptype, n, offset)
        return at


def ifd_bytes(e, entries, base_offset, next_offset=0):
    """A directory placed at base_offset (offsets inside are absolute for
    the note's base): entries (tag, type, packed bytes, count)."""
    out = bytearray(struct.pack(e + 'H', len(entries)))
    data_at = base_offset + 2 + 12 * len(entries) + 4
    data = bytearray()
    for tag, type_, raw, count in sorted(entries):
        if len(raw) <= 4:
            out += struct.pack(e + 'HHI', tag, type_, count) + raw + b'\0' * (4 - len(raw))
        else:
            out += struct.pack(e + 'HHII', tag, type_, count, data_at + len(data))
            data += raw
            if len(data) & 1:
                data += b'\0'
    out += struct.pack(e + 'I', next_offset)
    return bytes(out + data)


def exif_raw(name, make, model, note_for, picture):
    """A little-endian TIFF raw file (16-bit RGGB, as raw_writers.tiff_raw)
    whose IFD0 points (tag 34665) to an Exif directory holding the maker note
    (tag 37500, type 7). note_for(offset) returns the note's bytes for the
    file offset where it will lie."""
    h, w = len(picture), len(picture[0])
    t = TiffAt('II')
    values = mosaic(picture, RGGB, 257)
    strip = pack16([v for row in values for v in row], '<')
    strip_at = t.add_blob(strip)
    note_at = t.here() + (t.here() & 1)
    note = note_for(note_at)
    assert t.add_blob(note) == note_at
    exif = t.add_ifd([(37500, 7, ('at', note_at, len(note)))])
    t.set_first(t.add_ifd([
        (256, 4, [w]), (257, 4, [h]), (258, 3, [16]), (259, 3, [1]), (262, 3, [32803]), (271, 2, make),
        (272, 2, model), (273, 4, [strip_at]), (277, 3, [1]), (279, 4, [len(strip)]), (33422, 1, [0, 1, 1, 2]),
        (34665, 4, [exif])]))
    write(name, t.data)
    write_mosaic(name, values)


def nikon_note(at):
    """"Nikon\\0", version 2.10, then a big-endian TIFF header whose offsets
    count from its own first byte (note + 10): ISO (tag 2: 0, 400), WB_RB
    levels (tag 12: 2 rationals 1.5, 1.25 and two of 1), serial (tag 29
    "40123"), linearisation offset (tag 150)."""
    e = '>'
    entries = [(2, 3, struct.pack(e + '2H', 0, 400), 2),
               (12, 5, struct.pack(e + '8I', 3, 2, 5, 4, 1, 1, 1, 1), 4),
               (29, 2, b'40123\0', 6),
               (150, 7, bytes(16), 16)]
    return b'Nikon\0\x02\x10\0\0' + b'MM\0\x2a' + struct.pack(e + 'I', 8) + ifd_bytes(e, entries, 8)


def canon_note(at):
    """A plain directory at the note's first byte (offsets from the TIFF
    start): shot information (tag 4, 34 words: base ISO code 192 (ISO 200),
    aperture 256 (f/16), shutter 224 (1/128 s), white balance 3, sequence
    17), model id (tag 16: 0x80000261), colour data (tag 0x4001, 582 words:
    RGGB levels as shot 2100 1030 1031 1600 at word 25, reduced-raw levels
    at word 25 + 4 + 11)."""
    e = '<'
    shot = [0] * 34
    shot[0], shot[2], shot[4], shot[5], shot[7], shot[9] = 68, 192, 256, 224, 3, 17
    color = [0] * 582
    color[25:29] = [2100, 1030, 1031, 1600]
    color[40:44] = [900, 512, 513, 700]
    entries = [(4, 3, struct.pack(e + '34H', *shot), 34), (16, 4, struct.pack(e + 'I', 0x80000261), 1),
               (0x4001, 3, struct.pack(e + '582H', *color), 582)]
    return ifd_bytes(e, entries, at)


def olympus_note(jpeg):
    """"OLYMPUS\\0II", version 3; offsets count from the note's first byte.
    Red and blue balance (tags 0x1017, 0x1018: 2 words, 480 and 384 first),
    camera settings (tag 0x2020, type 13: a sub-directory whose entries 257
    and 258 give the preview JPEG's offset and length) and image processing
    (tag 0x2010, type 13) that selects the adaptive loader."""
    def note(at):
        e = '<'
        head = b'OLYMPUS\0II\x03\0'
        # Layout after the head: main directory, its data, the two
        # sub-directories, the JPEG.
        main_len = 2 + 12 * 4 + 4
        sub_at = len(head) + main_len
        sub = ifd_bytes(e, [(257, 4, struct.pack(e + 'I', 0), 1), (258, 4, struct.pack(e + 'I', len(jpeg)), 1)],
                        sub_at)
        proc_at = sub_at + len(sub)
        proc = ifd_bytes(e, [(0x100, 3, struct.pack(e + 'H', 1), 1)], proc_at)
        jpeg_at = proc_at + len(proc)
        sub = ifd_bytes(e, [(257, 4, struct.pack(e + 'I', jpeg_at), 1),
                            (258, 4, struct.pack(e + 'I', len(jpeg)), 1)], sub_at)
        main = ifd_bytes(e, [(0x1017, 3, struct.pack(e + '2H', 480, 256), 2),
                             (0x1018, 3, struct.pack(e + '2H', 384, 256), 2),
                             (0x2010, 13, struct.pack(e + 'I', proc_at), 1),
                             (0x2020, 13, struct.pack(e + 'I', sub_at), 1)], len(head))
        assert len(main) == main_len
        return head + main + sub + proc + jpeg
    return note


# ------------------------------------------------------------- containers ---
def raf(name, picture, jpeg):
    """Fuji RAF: "FUJIFILMCCD-RAW 0201FF383501" header, model text at 28;
    at 84 the JPEG's offset and length, at 92 the directory's offset, at 100
    the raw block's offset. The JPEG carries an Exif TIFF (Make FUJIFILM,
    Model "FinePix QM1") at its offset + 12. Directory (big-endian): 0x100
    sensor 40 x 48, 0x121 picture 40 x 48, 0x130 layout bytes (0, 8: 16-bit
    unpacked, no row doubling), 0x2FF0 multipliers 302 512 302 700 (read into
    [1], [0], [3], [2]). The raw block is a TIFF-less run of 16-bit
    big-endian samples (RGGB pattern 0x94949494 by default)."""
    h, w = 40, 48
    pic = tile(picture, h, w)
    values = mosaic(pic, RGGB, 60, 7)
    t = Tiff('MM')
    t.set_first(t.add_ifd([(271, 2, 'FUJIFILM'), (272, 2, 'FinePix QM1')]))
    exif_app = b'\xff\xe1' + struct.pack('>H', 2 + 6 + len(t.data)) + b'Exif\0\0' + bytes(t.data)
    full_jpeg = jpeg[:2] + exif_app + jpeg[2:]
    directory = struct.pack('>I', 4)
    directory += struct.pack('>HHHH', 0x100, 4, h, w)
    directory += struct.pack('>HHHH', 0x121, 4, h, w)
    directory += struct.pack('>HHBB', 0x130, 2, 0, 8)
    directory += struct.pack('>HH4H', 0x2FF0, 8, 302, 512, 302, 700)
    raw = pack16([v for row in values for v in row], '>')
    head = bytearray(160)
    head[0:28] = b'FUJIFILMCCD-RAW 0201FF383501'
    head[28:28 + 11] = b'FinePix QM1'
    jpeg_at = len(head)
    dir_at = jpeg_at + len(full_jpeg)
    raw_at = dir_at + len(directory)
    head[84:96] = struct.pack('>III', jpeg_at, len(full_jpeg), dir_at)
    head[100:104] = struct.pack('>I', raw_at)
    write(name, bytes(head) + full_jpeg + directory + raw)
    write_mosaic(name, values)


def mrw(name, picture):
    """Minolta MRW: "\\0MRM" u32 length of the block list (big-endian), then
    blocks (4-byte tag, u32 size): PRD (8 bytes, then sensor height 40, width
    48, ...), WBG (4 bytes, then 4 words 400 256 256 300), TTW (a TIFF: Make
    "MINOLTA", Model "DiMAGE QM"); the raw data (16-bit big-endian samples,
    RGGB) follows the block list."""
    h, w = 40, 48
    pic = tile(picture, h, w)
    values = mosaic(pic, RGGB, 16)
    t = Tiff('MM')
    t.set_first(t.add_ifd([(271, 2, 'MINOLTA'), (272, 2, 'DiMAGE QM')]))
    prd = bytes(8) + struct.pack('>HH', h, w) + bytes(4) + struct.pack('>HH', 12, 12) + bytes(4)
    wbg = bytes(4) + struct.pack('>4H', 400, 256, 256, 300)
    blocks = b''
    for tag, body in ((b'\0PRD', prd), (b'\0WBG', wbg), (b'\0TTW', bytes(t.data))):
        blocks += tag + struct.pack('>I', len(body)) + body
    out = b'\0MRM' + struct.pack('>I', len(blocks)) + blocks
    write(name, out + pack16([v for row in values for v in row], '>'))
    write_mosaic(name, values)


def riff(name):
    """A RIFF file: "RIFF" size "AVI ", a LIST "hdrl" holding "IDIT" with the
    text "SUN MAR 04 10:20:30 2004\\n", then a LIST "ncdt" holding "nctg"
    items: 19 of 20 bytes ("2005:06:07 08:09:10" and a zero; read by the
    reader, which replaces the IDIT time) and 21 of 4 bytes (skipped)."""
    def chunk(tag, body):
        return tag + struct.pack('<I', len(body)) + body
    idit = chunk(b'IDIT', b'SUN MAR 04 10:20:30 2004\n\0')
    nctg = chunk(b'nctg', struct.pack('<HH', 21, 4) + b'abcd' + struct.pack('<HH', 19, 20) + b'2005:06:07 08:09:10\0')
    body = b'AVI ' + chunk(b'LIST', b'hdrl' + idit) + chunk(b'LIST', b'ncdt' + nctg)
    write(name, chunk(b'RIFF', body))
    write(name + '.idit', b'RIFF' + struct.pack('<I', 4 + 8 + 4 + len(idit)) + b'AVI ' + chunk(b'LIST', b'hdrl' + idit))


def sinar(name, picture):
    """Sinar "PWAD": u32 entry count at 4, u32 index offset at 8; index entries
    (u32 offset, u32 unused, 8-byte name) META, THUMB, RAW0. META + 20: make
    text "Sinar QM-Back" (64 bytes), sensor width 48, height 40, a word,
    thumbnail 16 x 12. RAW0: 16-bit little-endian samples (RGGB)."""
    h, w = 40, 48
    pic = tile(picture, h, w)
    values = mosaic(pic, RGGB, 60)
    meta = bytes(20) + b'Sinar QM-Back'.ljust(64, b'\0') + struct.pack('<HHIHH', w, h, 0, 16, 12)
    thumb = bytes(16 * 12 * 2)
    raw = pack16([v for row in values for v in row], '<')
    index_at = 16
    meta_at = index_at + 3 * 16
    thumb_at = meta_at + len(meta)
    raw_at = thumb_at + len(thumb)
    index = b''
    for offset, n in ((meta_at, b'META'), (thumb_at, b'THUMB'), (raw_at, b'RAW0')):
        index += struct.pack('<II', offset, 0) + n.ljust(8, b'\0')
    head = b'PWAD' + struct.pack('<II', 3, index_at) + bytes(4)
    write(name, head + index + meta + thumb + raw)
    write_mosaic(name, values)


def leaf_packets(name, picture):
    """Leaf TIFF (big-endian) whose tag 34310 holds a packet chain: each
    packet "PKTS", a word, a 40-byte name, u32 size, the payload. Packets:
    ShootObj_back_type "13" (Aptus 75), CaptProf_number_of_planes "1",
    CaptProf_raw_data_rotation "0", CaptProf_mosaic_pattern "0 1 0 0"
    (offset 1), NeutObj_neutrals "1000 500 400 800" and a nested packet
    holding JPEG_preview_data. Raw data as raw_writers.leaf (tiles), with
    the pattern the packets give: 0x61616161 (GRBG)."""
    h, w = len(picture), len(picture[0])
    grbg = [[1, 0], [2, 1]]
    values = mosaic(picture, grbg, 60)

    def packet(pname, payload):
        return b'PKTS' + bytes(4) + pname.encode().ljust(40, b'\0') + struct.pack('>I', len(payload)) + payload
    chain = (packet('ShootObj_back_type', b'13 ') + packet('CaptProf_number_of_planes', b'1 ') +
             packet('CaptProf_raw_data_rotation', b'0 ') + packet('CaptProf_mosaic_pattern', b'0 1 0 0 ') +
             packet('NeutObj_neutrals', b'1000 500 400 800 ') +
             packet('Group', packet('JPEG_preview_data', b'\xff\xd8' + bytes(30))))
    t = TiffAt('MM')
    offsets = []
    for top in range(0, h, 16):
        offsets.append(t.add_blob(b''.join(pack16(r, '>') for r in values[top:top + 16])))
    chain_at = t.add_blob(chain)
    t.set_first(t.add_ifd([(256, 4, [w]), (257, 4, [h]), (258, 3, [16]), (259, 3, [1]), (271, 2, 'Leaf'),
                           (277, 3, [1]), (322, 4, [w]), (323, 4, [16]), (324, 4, offsets),
                           (34310, 7, ('at', chain_at, len(chain)))]))
    write(name, t.data)
    write_mosaic(name, values)


def rollei_file(name, picture):
    """Rollei "DSC-Image" text header, lines KEY=VALUE up to "EOHD": DAT
    04.03.2004, TIM 10:20:30, HDR (thumbnail offset 512), X 64, Y 40, TX 8,
    TY 4; the thumbnail's 8 x 4 16-bit values, then the 10-bit groups of
    raw_writers.rollei."""
    text = b'DSC-Image\nDAT=04.03.2004\nTIM=10:20:30\nHDR=512\nX  =64\nY  =40\nTX =8\nTY =4\nEOHD\n'
    head = text.ljust(512, b'\0') + bytes(8 * 4 * 2)
    data = open(os.path.join(OUT, 'rollei.bin'), 'rb').read()
    write(name, head + data)
    write(name + '.mosaic', open(os.path.join(OUT, 'rollei.bin.mosaic'), 'rb').read())


def cine(name, picture):
    """Phantom CINE: "CI" u16 header size, compression 2 at 4 (raw), 14 bytes,
    image count 1, then the offsets of the image header (h), setup (s) and
    image offset table (t), trigger time (two u32). h + 4: width 48, height
    40 (u32), a word, 16 bits. s + 792: serial 7 (model "7"), 12 bytes, colour
    code 3 (RGGB 0x94949494); 72 bytes, rotation 4294967206 (-90: orientation
    4); white balance floats 1.5, 2.5; real bits 12 (white 4095); 668 bytes;
    shutter 2000000 ns. t: u64 offset of the image; the image has an 8-byte
    annotation before its 16-bit little-endian samples."""
    h, w = 40, 48
    pic = tile(picture, h, w)
    values = mosaic(pic, RGGB, 16)
    head_size = 44
    ih_at = head_size
    setup_at = ih_at + 40
    setup = bytearray(792 + 4 + 12 + 4 + 72 + 4 + 8 + 4 + 668 + 4)
    struct.pack_into('<I', setup, 792, 7)
    struct.pack_into('<I', setup, 792 + 4 + 12, 3)
    p = 792 + 4 + 12 + 4 + 72
    struct.pack_into('<Iffi', setup, p, 4294967206, 1.5, 2.5, 12)
    struct.pack_into('<I', setup, p + 16 + 668, 2000000)
    table_at = setup_at + len(setup)
    image_at = table_at + 8
    head = b'CI' + struct.pack('<HHH', head_size, 2, 0) + bytes(12) + struct.pack('<IIIIII', 1, ih_at, setup_at,
                                                                                  table_at, 1000, 0)
    head += bytes(head_size - len(head))
    image_header = struct.pack('<IIIHH', 40, w, h, 1, 16) + bytes(24)
    table = struct.pack('<Q', image_at)
    raw = bytes(8) + pack16([v for row in values for v in row], '<')
    write(name, head + image_header + bytes(setup) + table + raw)
    write_mosaic(name, values)


def x3f(name, jpeg):
    """X3F: "FOVb", orientation 90 at 36; the section directory ("SECd",
    version, count, then per section offset, length, kind) whose offset is the
    file's last u32. Sections: IMA2 with a JPEG thumbnail (kind 2, 80 x 60,
    data at +28), IMA2 raw (120 x 80, 16 bytes of data), CAMF (64 bytes),
    PROP with CAMMANUF "SIGMA", CAMMODEL "SD QM", WB_DESC "Daylight", ISO
    "200", EXPTIME "4000" (microseconds), APERTURE "5.6", FLENGTH "50"."""
    out = bytearray(b'FOVb' + bytes(32) + struct.pack('<I', 90) + bytes(24))
    sections = []

    def image(w, h, body):
        at = len(out)
        out.extend(b'SECi' + struct.pack('<IIIII', 0x20000, 2, 0, w, h) + struct.pack('<I', 0) + body)
        sections.append((at, len(out) - at, 0x32414D49))
    image(80, 60, jpeg)
    image(120, 80, bytes(16))
    at = len(out)
    out.extend(b'SECc' + bytes(24) + bytes(64))
    sections.append((at, len(out) - at, 0x464D4143))
    x3f_finish(out, sections, [('CAMMANUF', 'SIGMA'), ('CAMMODEL', 'SD QM'), ('WB_DESC', 'Daylight'),
                               ('ISO', '200'), ('EXPTIME', '4000'), ('APERTURE', '5.6'), ('FLENGTH', '50')])
    write(name, out)


def x3f_finish(out, sections, props):
    """Appends to an X3F file the PROP section of (name, value) texts (UTF-16,
    offsets in characters) and the section directory, whose offset ends the
    file."""
    texts = bytearray()
    offsets = []
    for k, v in props:
        offsets.append(len(texts) // 2)
        texts += (k + '\0').encode('utf-16-le')
        offsets.append(len(texts) // 2)
        texts += (v + '\0').encode('utf-16-le')
    at = len(out)
    body = b'SECp' + struct.pack('<II', 0x20000, len(props)) + bytes(12)
    body += struct.pack('<%dI' % len(offsets), *offsets) + texts
    out.extend(body)
    sections.append((at, len(out) - at, 0x504F5250))
    dir_at = len(out)
    out.extend(b'SECd' + struct.pack('<II', 0x20000, len(sections)))
    for s in sections:
        out.extend(struct.pack('<III', *s))
    out.extend(struct.pack('<I', dir_at))


def jpeg_with_heap(name, jpeg):
    """A JPEG whose APP segment holds a CIFF heap: segment body "II", u32
    header length 14, "HEAP", then a heap with the make/model record
    ("Canon", "Canon PowerShot QJ") and a shot-information record; the
    frame (SOF0) of the JPEG gives its size (80 x 60)."""
    heap = ciff_heap([(0x300A, ('heap', [(0x080A, b'Canon\0Canon PowerShot QJ\0')]))], 0)
    body = b'II' + struct.pack('<I', 14) + b'HEAPJPGM' + heap
    app = b'\xff\xe0' + struct.pack('>H', len(body) + 2) + body
    write(name, jpeg[:2] + app + jpeg[2:])


def companion(folder):
    """A headerless NIKON E900 file (1581060 bytes of zeros) named
    DSCN0001.RAW beside DSCN0001.JPG, a JPEG whose Exif TIFF (at 12) has
    DateTimeOriginal 2004:03:04 10:20:30; and 1234ABCD.RAW whose companion
    ABCD1234.JPG has no date (so identification reports the failure)."""
    os.makedirs(os.path.join(OUT, folder), exist_ok=True)
    t = Tiff('II')
    exif = t.add_ifd([(36867, 2, '2004:03:04 10:20:30')])
    t.set_first(t.add_ifd([(271, 2, 'NIKON'), (34665, 4, [exif])]))
    app = b'\xff\xe1' + struct.pack('>H', 8 + len(t.data)) + b'Exif\0\0' + bytes(t.data)
    jpeg = b'\xff\xd8' + app + b'\xff\xd9'
    write(os.path.join(folder, 'DSCN0001.RAW'), bytes(1581060))
    write(os.path.join(folder, 'DSCN0001.JPG'), jpeg)
    write(os.path.join(folder, '1234ABCD.RAW'), bytes(1581060))


def powershot600(name, picture):
    """Canon PowerShot 600 in a CIFF heap (make "Canon", model "Canon
    PowerShot 600"): the raw data starts the heap (file offset 26): 613 rows
    of 896 10-bit samples in 1120 bytes (per 10 bytes eight samples: bytes
    0, 2, 3, 4 the high bits of samples 0-3 and byte 1 their low bits from
    the top; bytes 5-8 those of samples 4-7 and byte 9 their low bits from
    the bottom), stored rows 0, 2, ..., 612, 1, 3, ..., 611. Columns 854-895
    hold 40 (black: 40 - 4 = 36). NAME.mosaic: (sample - 36) x the row and
    column parity multiplier >> 9."""
    h, w, sw = 613, 854, 896
    mult = [[1141, 1145], [1128, 1109], [1178, 1149], [1128, 1109]]
    pic = tile(picture, h, w)
    samples = [[pic[y][x][(x + y) % 3] * 3 + 60 for x in range(w)] + [40] * (sw - w) for y in range(h)]
    order = list(range(0, h, 2)) + list(range(1, h, 2))
    raw = bytearray()
    for y in order:
        s = samples[y]
        for g in range(0, sw, 8):
            v = s[g:g + 8]
            raw += bytes([v[0] >> 2, (v[0] & 3) << 6 | (v[1] & 3) << 4 | (v[2] & 3) << 2 | (v[3] & 3), v[1] >> 2,
                          v[2] >> 2, v[3] >> 2, v[4] >> 2, v[5] >> 2, v[6] >> 2, v[7] >> 2,
                          (v[4] & 3) | (v[5] & 3) << 2 | (v[6] & 3) << 4 | (v[7] & 3) << 6])
    heap = ciff_heap([(0x0000, bytes(raw)), (0x300A, ('heap', [(0x080A, b'Canon\0Canon PowerShot 600\0')]))], 26)
    head = b'II' + struct.pack('<I', 26) + b'HEAPCCDR' + struct.pack('<I', 0x10002) + bytes(8)
    write(name, head + heap)
    write_mosaic(name, [[max(samples[y][x] - 36, 0) * mult[y & 3][x & 1] >> 9 for x in range(w)] for y in range(h)])


def main():
    smooth = rw.read_rgb('smooth.rgb', 96, 64)
    rose = rw.read_rgb('rose.rgb', 70, 46)
    odd = [row[:61] for row in rose[:45]]
    jpeg = open(os.path.join(OUT, 'preview.jpg'), 'rb').read()
    crw_heap('heap.crw', rose, jpeg)
    exif_raw('nikon_note.nef', 'NIKON CORPORATION', 'NIKON D9Q', nikon_note, odd)
    exif_raw('canon_note.cr2', 'Canon', 'Canon EOS Q2', canon_note, odd)
    exif_raw('olympus_note.orf', 'OLYMPUS IMAGING CORP.', 'E-QM1', olympus_note(jpeg), odd)
    raf('fuji.raf', rose, jpeg)
    mrw('minolta.mrw', rose)
    riff('nikon.avi')
    sinar('sinar.raw', smooth)
    leaf_packets('leaf_packets.tif', odd)
    rollei_file('rollei.rdc', rose)
    cine('phantom.cine', rose)
    x3f('sigma.x3f', jpeg)
    jpeg_with_heap('heap.jpg', jpeg)
    companion('companion')
    powershot600('ps600.crw', rose)


if __name__ == '__main__':
    main()
