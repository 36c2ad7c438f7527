#!/usr/bin/env python3
"""mp4_variants.py MODE IN OUT: writes what no tool writes, from an
ffmpeg-made file.

  cmov      the "moov" box (at the end of IN) replaced by a compressed
            movie header: moov { cmov { dcom "zlib", cmvd { size, zlib } } }
  stsdmore  every "stsd" counts two entries more than it holds
  big       the media data moved past 4 GiB behind a hole (a sparse file):
            a 64-bit "mdat" and "co64" chunk offsets instead of "stco"
"""
import struct
import sys
import zlib

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"dinf", b"edts", b"udta"}


def boxes(data, start=0, end=None):
    """(type, header size, payload start, box end) of each box."""
    end = len(data) if end is None else end
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        yield kind, header, at + header, at + size
        at += size


def rebuild(data, start, end, change):
    """The boxes of data[start:end] written again; change(kind, payload)
    returns a new payload or None to keep the box's own."""
    out = b""
    for kind, header, body, stop in boxes(data, start, end):
        payload = data[body:stop]
        if kind in CONTAINERS:
            payload = rebuild(data, body, stop, change)
        replaced = change(kind, payload)
        if replaced is not None:
            kind, payload = replaced
        out += struct.pack(">I4s", 8 + len(payload), kind) + payload
    return out


def top(data):
    return {kind: (body - header, body, stop) for kind, header, body, stop in boxes(data)}


def main(mode, src, dst):
    data = open(src, "rb").read()
    t = top(data)
    if mode == "cmov":
        start, body, stop = t[b"moov"]
        assert stop == len(data), "the movie header must come last"
        packed = zlib.compress(data[start:stop])
        cmvd = struct.pack(">I4sI", 12 + len(packed), b"cmvd", stop - start) + packed
        dcom = struct.pack(">I4s4s", 12, b"dcom", b"zlib")
        cmov = struct.pack(">I4s", 8 + len(dcom) + len(cmvd), b"cmov") + dcom + cmvd
        moov = struct.pack(">I4s", 8 + len(cmov), b"moov") + cmov
        open(dst, "wb").write(data[:start] + moov)
    elif mode == "stsdmore":
        def more(kind, payload):
            if kind != b"stsd":
                return None
            count = struct.unpack(">I", payload[4:8])[0]
            return kind, payload[:4] + struct.pack(">I", count + 2) + payload[8:]
        start, body, stop = t[b"moov"]
        moov = rebuild(data, start, stop, more)
        assert len(moov) == stop - start
        open(dst, "wb").write(data[:start] + moov + data[stop:])
    elif mode == "big":
        mstart, mbody, mstop = t[b"mdat"]
        hole = 4 << 30
        # New layout: ftyp, moov (with co64), mdat with a 64-bit size whose
        # payload starts with the hole.
        def offsets(shift):
            def change(kind, payload):
                if kind != b"stco":
                    return None
                count = struct.unpack(">I", payload[4:8])[0]
                old = struct.unpack(">%dI" % count, payload[8:8 + 4 * count])
                return b"co64", payload[:8] + struct.pack(">%dQ" % count, *[o + shift for o in old])
            return change
        ftyp = data[t[b"ftyp"][0]:t[b"ftyp"][2]]
        sstart, sbody, sstop = t[b"moov"]
        moov = rebuild(data, sstart, sstop, offsets(0))
        payload_at = len(ftyp) + len(moov) + 16 + hole
        moov = rebuild(data, sstart, sstop, offsets(payload_at - mbody))
        payload = data[mbody:mstop]
        with open(dst, "wb") as f:
            f.write(ftyp + moov + struct.pack(">I4sQ", 1, b"mdat", 16 + hole + len(payload)))
            f.seek(hole, 1)
            f.write(payload)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main(*sys.argv[1:])
