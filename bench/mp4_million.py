#!/usr/bin/env python3
"""mp4_million.py OUT: an MP4 file of one video track of 1,000,000
one-byte samples (MPEG-4 video by its sample entry), in chunks of 100, a
sync sample every 25th: the sample tables are what opening it costs."""
import struct
import sys

N, PER_CHUNK = 1000000, 100


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def full(kind, payload, version=0, flags=0):
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


def main(out):
    chunks = N // PER_CHUNK
    mdat_payload = bytes(N)
    esds = full(b"esds", bytes([3, 28, 0, 1, 0, 4, 20, 0x20, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                5, 5, 0, 0, 1, 0xB0, 1, 6, 1, 2]))
    entry = box(b"mp4v", bytes(6) + struct.pack(">H", 1) + bytes(16) + struct.pack(">HHIIIH", 16, 16, 0x480000,
                0x480000, 0, 1) + bytes(32) + struct.pack(">Hh", 24, -1) + esds)
    stsd = full(b"stsd", struct.pack(">I", 1) + entry)
    stts = full(b"stts", struct.pack(">III", 1, N, 1))
    stss = full(b"stss", struct.pack(">I", N // 25) + b"".join(struct.pack(">I", 1 + 25 * i) for i in range(N // 25)))
    stsc = full(b"stsc", struct.pack(">IIII", 1, 1, PER_CHUNK, 1))
    stsz = full(b"stsz", struct.pack(">II", 0, N) + struct.pack(">I", 1) * N)
    header = lambda stco: box(b"moov", full(b"mvhd", struct.pack(">IIII", 0, 0, 25, N // 25) + bytes(80)) + box(
        b"trak", full(b"tkhd", struct.pack(">IIIII", 0, 0, 1, 0, N // 25) + bytes(52) + struct.pack(">II", 16 << 16, 16 << 16))
        + box(b"mdia", full(b"mdhd", struct.pack(">IIIIHH", 0, 0, 25, N, 0x55C4, 0))
              + full(b"hdlr", bytes(4) + b"vide" + bytes(12) + b"Video\0")
              + box(b"minf", full(b"vmhd", bytes(8), flags=1)
                    + box(b"dinf", full(b"dref", struct.pack(">I", 1) + full(b"url ", b"", flags=1)))
                    + box(b"stbl", stsd + stts + stss + stsc + stsz + stco)))))
    ftyp = box(b"ftyp", b"isom" + struct.pack(">I", 512) + b"isommp41")
    moov_size = len(header(full(b"stco", struct.pack(">I", chunks) + bytes(4 * chunks))))
    first = len(ftyp) + moov_size + 8
    stco = full(b"stco", struct.pack(">I", chunks) + b"".join(struct.pack(">I", first + PER_CHUNK * i) for i in range(chunks)))
    with open(out, "wb") as f:
        f.write(ftyp + header(stco) + box(b"mdat", mdat_payload))


if __name__ == "__main__":
    main(sys.argv[1])
