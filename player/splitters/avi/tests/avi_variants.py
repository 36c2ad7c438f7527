#!/usr/bin/env python3
"""avi_variants.py MODE IN OUT: rewrites an AVI file made by ffmpeg (one RIFF
form, "idx1" index, a JUNK chunk reserved in each stream list and one at the
end of the header list) into a variant for the splitter tests:
  noindex   "idx1" renamed to JUNK: no index at all
  absolute  "idx1" offsets made absolute file positions
  opendml   an OpenDML super index ("indx") for every stream, each over two
            standard index chunks appended to the file; "idx1" kept
  superonly the same with "idx1" renamed to JUNK
  text      a third stream of type "txts" named "Subtitles" whose one chunk
            (a whole subtitle file) is the last chunk of "movi"
"""
import struct
import sys

mode, src, dst = sys.argv[1:4]
d = bytearray(open(src, 'rb').read())


def u32(p):
    return struct.unpack_from('<I', d, p)[0]


def chunks(pos, end):
    """(id, position, size, list type or None) of the chunks of a range, lists entered."""
    while pos + 8 <= end:
        cid, size = bytes(d[pos:pos + 4]), u32(pos + 4)
        if cid in (b'RIFF', b'LIST'):
            kind = bytes(d[pos + 8:pos + 12])
            yield cid, pos, size, kind
            if kind != b'movi':
                yield from chunks(pos + 12, pos + 8 + size)
        else:
            yield cid, pos, size, None
        pos += 8 + size + (size & 1)


found = list(chunks(0, len(d)))
movi = next(p for c, p, s, k in found if k == b'movi')
idx1 = next(p for c, p, s, k in found if c == b'idx1')
entries = [struct.unpack_from('<4sIII', d, idx1 + 8 + 16 * i) for i in range(u32(idx1 + 4) // 16)]
avih = next(p for c, p, s, k in found if c == b'avih')
streams = u32(avih + 8 + 24)
# The JUNK reserved inside each stream list, in stream order.
strls = [p for c, p, s, k in found if k == b'strl']
junks = []
for strl in strls:
    junks.append(next(p for c, p, s, k in found if c == b'JUNK' and strl < p < strl + 8 + u32(strl + 4)))


def set_riff_size():
    struct.pack_into('<I', d, 4, len(d) - 8)


if mode == 'noindex':
    d[idx1:idx1 + 4] = b'JUNK'
elif mode == 'absolute':
    for i, (cid, flags, off, size) in enumerate(entries):
        struct.pack_into('<I', d, idx1 + 8 + 16 * i + 8, off + movi + 8)
elif mode in ('opendml', 'superonly'):
    for n in range(streams):
        mine = [e for e in entries if int(e[0][:2]) == n]
        halves = [mine[:len(mine) // 2], mine[len(mine) // 2:]]
        supers = []
        for half in halves:
            ix = struct.pack('<HBBI4sQI', 2, 0, 1, len(half), half[0][0], movi, 0)
            for cid, flags, off, size in half:
                payload = movi + 8 + off + 8  # idx1 points at the chunk header
                ix += struct.pack('<II', payload - movi, size | (0 if flags & 0x10 else 0x80000000))
            position = len(d)
            d += b'ix%02d' % n + struct.pack('<I', len(ix)) + ix
            supers.append((position, len(ix) + 8, len(half)))
        j = junks[n]
        indx = struct.pack('<HBBI4s12x', 4, 0, 0, len(supers), mine[0][0])
        for position, size, count in supers:
            indx += struct.pack('<QII', position, size, count)
        assert len(indx) <= u32(j + 4)
        d[j:j + 4] = b'indx'
        d[j + 8:j + 8 + len(indx)] = indx
    if mode == 'superonly':
        d[idx1:idx1 + 4] = b'JUNK'
    set_riff_size()
elif mode == 'text':
    text = b'1\r\n00:00:00,200 --> 00:00:01,500\r\nOnly line\r\n'
    hdrl_junk = next(p for c, p, s, k in found if c == b'JUNK' and p < movi and p > strls[-1] and
                     all(not (q < p < q + 8 + u32(q + 4)) for q in strls))
    name = b'Subtitles\0'
    strh = struct.pack('<4s4sIHHIIIIIIIi4h', b'txts', b'\0\0\0\0', 0, 0, 0, 0, 1, 1, 0, 1, len(text), 0, 0, 0, 0, 0, 0)
    body = b'strl' + b'strh' + struct.pack('<I', len(strh)) + strh + b'strf' + struct.pack('<I', 0)
    body += b'strn' + struct.pack('<I', len(name)) + name
    strl = b'LIST' + struct.pack('<I', len(body)) + body
    room = u32(hdrl_junk + 4) + 8
    assert len(strl) + 8 <= room
    rest = room - len(strl) - 8
    d[hdrl_junk:hdrl_junk + room] = strl + b'JUNK' + struct.pack('<I', rest) + bytes(rest)
    struct.pack_into('<I', d, avih + 8 + 24, streams + 1)
    # The chunk goes at the end of "movi", its entry at the end of "idx1".
    movi_end = movi + 8 + u32(movi + 4)
    chunk = b'%02dtx' % streams + struct.pack('<I', len(text)) + text + b'\0' * (len(text) & 1)
    offset = movi_end - (movi + 8)
    d[movi_end:movi_end] = chunk
    struct.pack_into('<I', d, movi + 4, u32(movi + 4) + len(chunk))
    idx1 += len(chunk)
    entry = struct.pack('<4sIII', b'%02dtx' % streams, 0x10, offset, len(text))
    end = idx1 + 8 + u32(idx1 + 4)
    d[end:end] = entry
    struct.pack_into('<I', d, idx1 + 4, u32(idx1 + 4) + 16)
    set_riff_size()
else:
    sys.exit('avi_variants.py: unknown mode ' + mode)
open(dst, 'wb').write(d)
