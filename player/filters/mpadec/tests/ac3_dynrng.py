#!/usr/bin/env python3
"""ac3_dynrng.py IN OUT WORD: writes WORD (0-255) as the dynamic range gain
word of the first audio block of every frame of a 48 kHz stereo AC-3 stream
(the later blocks of a frame keep it). The encoder fills its frames to the
last bit, so the input must carry the 14 bits of extended information 2
(ffmpeg -dheadphone_mode on): they are dropped, which makes room for the
word; the 6 bits left over become unused bits at the frame's end. Both CRCs
are made again."""
import sys

RATES = [32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640]


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


class Bits:
    def __init__(self, data):
        self.bits = [(b >> (7 - i)) & 1 for b in data for i in range(8)]
        self.pos = 0

    def read(self, n):
        v = 0
        for _ in range(n):
            v = v << 1 | self.bits[self.pos]
            self.pos += 1
        return v


def to_bytes(bits):
    return bytes(sum(bits[i + k] << (7 - k) for k in range(8)) for i in range(0, len(bits), 8))


def rewrite(frame, word):
    size = len(frame)
    r = Bits(frame)
    r.pos = 40
    bsid, _, acmod = r.read(5), r.read(3), r.read(3)
    if bsid > 8 or acmod != 2:
        sys.exit("only stereo AC-3 is handled")
    r.read(2)  # dsurmod
    r.read(1 + 5)  # lfeon, dialnorm
    if r.read(1): r.read(8)  # compr
    if r.read(1): r.read(8)  # langcod
    if r.read(1): r.read(7)  # mixlevel, roomtyp
    r.read(2)  # copyrightb, origbs
    if r.read(1): r.read(14)  # timecod1 or extended information 1
    extended = r.pos
    if not r.read(1):
        sys.exit("no extended information 2 to make room with")
    r.read(14)
    if r.read(1): r.read(8 * (r.read(6) + 1))
    r.read(2 + 2)  # blksw, dithflag of both channels
    flag = r.pos
    bits = r.bits
    if bits[flag]:
        sys.exit("the stream already carries a dynamic range word")
    aux = size * 8 - 18  # auxdatae, then crcrsv and crc2
    out = (bits[:extended] + [0] + bits[extended + 15:flag] + [1] + [(word >> (7 - i)) & 1 for i in range(8)] +
           bits[flag + 1:aux] + [0] * 6 + bits[aux:])
    assert len(out) == len(bits)
    out = bytearray(to_bytes(out))
    words = size // 2
    five8 = ((words >> 1) + (words >> 3)) * 2
    # crc1 stands at the front of what it covers: the one value that leaves
    # no remainder over bytes 2 .. five8 is found from the CRC's linearity.
    out[2:4] = b"\0\0"
    base = crc16(out[2:five8])
    basis = []
    for k in range(16):
        probe = bytearray(five8 - 2)
        probe[k // 8] = 0x80 >> (k % 8)
        basis.append(crc16(probe))
    rows = [(basis[k], 1 << (15 - k)) for k in range(16)]  # contribution, crc1 bit
    value, target = 0, base
    for bit in range(15, -1, -1):
        pivot = next((i for i, (c, _) in enumerate(rows) if c >> bit & 1), None)
        if pivot is None:
            continue
        pc, pv = rows.pop(pivot)
        rows = [(c ^ pc, v ^ pv) if c >> bit & 1 else (c, v) for c, v in rows]
        if target >> bit & 1:
            target ^= pc
            value ^= pv
    out[2:4] = value.to_bytes(2, "big")
    assert crc16(out[2:five8]) == 0
    out[-2:] = crc16(out[five8:-2]).to_bytes(2, "big")
    return bytes(out)


def main():
    src, dst, word = sys.argv[1], sys.argv[2], int(sys.argv[3], 0)
    data = open(src, "rb").read()
    out, p = bytearray(), 0
    while p + 5 <= len(data):
        if data[p] != 0x0B or data[p + 1] != 0x77 or data[p + 4] >> 6 != 0:
            sys.exit("not a 48 kHz AC-3 frame at byte %d" % p)
        size = RATES[(data[p + 4] & 0x3F) >> 1] * 4
        out += rewrite(data[p:p + size], word)
        p += size
    open(dst, "wb").write(out)


main()
