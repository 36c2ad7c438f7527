#!/usr/bin/env python3
"""Rewrites an MPEG-2 program stream for the splitter tests.

  mpeg_variants.py pes IN OUT   the PES packets alone (pack and system
                                headers and the end code dropped)
  mpeg_variants.py ts188 IN OUT 192-byte transport packets without their
                                4-byte time codes (OUT "-": standard output)
  mpeg_variants.py jumpN IN OUT  every PTS and DTS of the second half of a
                                program stream's PES packets N seconds later
  mpeg_variants.py annexb4 IN OUT  an H.264 byte stream with every 3-byte
                                start code made a 4-byte one
  mpeg_variants.py pad2000 IN OUT  2000 zero bytes after the ID3v2 tag
  mpeg_variants.py pva IN OUT   a PVA stream: video PES payloads cut into
                                PVA video packets (the PES time as the
                                packet's 32-bit PTS), audio PES packets
                                carried whole in PVA audio packets
  mpeg_variants.py ps2 IN OUT   every MPEG audio PES packet of a program
                                stream made a PS2 audio packet of private
                                stream 1 of the same length and time
                                (substream FF A0 00 00, SShd and SSbd blocks
                                in the first: 16-bit PCM, 48000 Hz, 2
                                channels, interleave 0x200; then PCM). Also
                                writes OUT.payload, what a splitter passes
                                on (each packet's payload after its 4-byte
                                substream header, one after the other), and
                                OUT.units, one line per packet: its PTS in
                                90 kHz units ("-" when none) and its size
  mpeg_variants.py aaccrc IN OUT  an ADTS file (44100 Hz) as MPEG-2 audio PES
                                packets of a program stream, every header
                                given a CRC (9 bytes), the payloads cut at
                                every offset into the headers and inside
                                frames; a PES carries the time of the first
                                frame that starts in it, none when none does
  mpeg_variants.py aaclie IN OUT  the same without CRCs, cut at frame
                                starts, frame 20's header claiming 8191 bytes
  mpeg_variants.py avcbound - OUT  H.264 in a program stream whose second
                                access unit never ends: parameter sets and
                                a slice timed at 0.5 s, 300 slices of 64 KiB
                                without times (19.7 MB), then slices timed at
                                0.54, 0.58 and 0.62 s
"""
import struct
import sys


def pes_packets(data):
    """(stream id, whole PES packet bytes) in file order."""
    i = 0
    while i + 4 <= len(data):
        if data[i:i + 3] != b"\x00\x00\x01":
            i += 1
            continue
        code = data[i + 3]
        if code == 0xBA:
            if data[i + 4] >> 6 == 1:  # MPEG-2 pack header
                i += 14 + (data[i + 13] & 7)
            else:
                i += 12
        elif code == 0xB9:
            i += 4
        elif code >= 0xBB:
            length = struct.unpack(">H", data[i + 4:i + 6])[0]
            if code != 0xBB:
                yield code, data[i:i + 6 + length]
            i += 6 + length
        else:
            i += 1


def pes_payload(packet):
    """(PTS in 90 kHz or None, payload) of an MPEG-2 PES packet."""
    flags, header_length = packet[7], packet[8]
    pts = None
    if flags & 0x80:
        b = packet[9:14]
        pts = ((b[0] >> 1) & 7) << 30 | b[1] << 22 | (b[2] >> 1) << 15 | b[3] << 7 | b[4] >> 1
    return pts, packet[9 + header_length:]


def pva(data):
    out = bytearray()
    counter = 0

    def put(stream, flags, body):
        nonlocal counter
        out.extend(b"AV" + bytes([stream, counter & 0xFF, 0x55, flags]) + struct.pack(">H", len(body)) + body)
        counter += 1

    for code, packet in pes_packets(data):
        if 0xE0 <= code <= 0xEF:
            pts, payload = pes_payload(packet)
            first = True
            while payload:
                timed = first and pts is not None
                room = 6136 - (4 if timed else 0)
                piece, payload = payload[:room], payload[room:]
                if timed:
                    put(1, 0x10, struct.pack(">I", pts & 0xFFFFFFFF) + piece)
                else:
                    put(1, 0, piece)
                first = False
        elif 0xC0 <= code <= 0xDF and len(packet) <= 6136:
            put(2, 0, packet)
    return bytes(out)


def ps2(data, target):
    out = bytearray(data)
    payload = bytearray()
    units = []
    pcm = 0
    first = True
    i = 0
    while i + 9 <= len(out):
        if out[i:i + 3] != b"\x00\x00\x01" or not 0xC0 <= out[i + 3] <= 0xDF or out[i + 6] >> 6 != 2:
            i += 1
            continue
        length = struct.unpack(">H", out[i + 4:i + 6])[0]
        pts, _ = pes_payload(bytes(out[i:i + 6 + length]))
        start = i + 9 + out[i + 8]
        end = i + 6 + length
        body = bytearray(b"\xFF\xA0\x00\x00")
        if first:
            body += b"SShd" + struct.pack("<5I", 16, 1, 48000, 2, 0x200) + b"SSbd" + struct.pack("<I", 0x7FFFFFFF)
            first = False
        while len(body) < end - start:
            body += struct.pack("<h", (pcm * 97) % 65536 - 32768)
            pcm += 1
        body = body[:end - start]
        out[i + 3] = 0xBD
        out[start:end] = body
        payload += body[4:]
        units.append("%s %d" % ("-" if pts is None else pts, len(body) - 4))
        i = end
    open(target + ".payload", "wb").write(payload)
    open(target + ".units", "w").write("\n".join(units) + "\n")
    return bytes(out)


def adts_frames(data):
    i = 0
    while i + 7 <= len(data):
        assert data[i] == 0xFF and data[i + 1] & 0xF6 == 0xF0
        length = (data[i + 3] & 3) << 11 | data[i + 4] << 3 | data[i + 5] >> 5
        yield data[i:i + length]
        i += length


def set_adts_length(header, length):
    header[3] = (header[3] & 0xFC) | (length >> 11 & 3)
    header[4] = length >> 3 & 0xFF
    header[5] = (header[5] & 0x1F) | (length & 7) << 5


def pts_bytes(pts):
    return bytes([0x21 | (pts >> 29 & 0x0E), pts >> 22 & 0xFF, (pts >> 14 & 0xFE) | 1, pts >> 7 & 0xFF,
                  (pts << 1 & 0xFE) | 1])


def program_stream(pieces, rate, stream=0xC0):
    """Each (PTS or None, payload) after an MPEG-2 pack header, as a PES
    packet of the stream."""
    out = bytearray()
    for pts, payload in pieces:
        scr = max(0, (pts or 0) - 9000)
        out += b"\x00\x00\x01\xBA" + bytes([
            0x44 | (scr >> 27 & 0x38) | (scr >> 28 & 3), scr >> 20 & 0xFF,
            (scr >> 12 & 0xF8) | 4 | (scr >> 13 & 3), scr >> 5 & 0xFF, (scr << 3 & 0xF8) | 4, 1,
            rate >> 14 & 0xFF, rate >> 6 & 0xFF, (rate << 2 & 0xFC) | 3, 0xF8])
        header = bytes([0x81, 0x80, 5]) + pts_bytes(pts) if pts is not None else bytes([0x81, 0, 0])
        out += b"\x00\x00\x01" + bytes([stream]) + struct.pack(">H", len(header) + len(payload)) + header + payload
    return bytes(out)


def avc_bound():
    nal = lambda b: b"\x00\x00\x00\x01" + bytes(b)
    first = nal([0x67, 0x42, 0xC0, 0x0B, 0xDA, 0x0B, 0x13, 0x20]) + nal([0x68, 0xCE, 0x3C, 0x80]) + \
        nal([0x65, 0x88, 0x84, 0x00, 0x33])
    big = b"".join(nal([0x41] + [0x11] * 65535) for _ in range(300))
    pieces = [(45000, first)] + [(None, big[i:i + 60000]) for i in range(0, len(big), 60000)]
    pieces += [(45000 + 3600 * k, nal([0x41, 0x9A, k])) for k in (1, 2, 3)]
    return program_stream(pieces, 60000, 0xE0)


def aac_ps(data, crc):
    frames = [bytearray(f) for f in adts_frames(data)]
    starts = []
    stream = bytearray()
    for k, f in enumerate(frames):
        if crc:
            f = f[:7] + b"\x5A\xA5" + f[7:]
            f[1] &= 0xFE
            set_adts_length(f, len(f))
        elif k == 20:
            set_adts_length(f, 8191)
        starts.append(len(stream))
        stream += f
    if crc:
        # Every third frame cut 0 to 11 bytes in, every fourth also in its middle.
        cuts = {starts[k] + (k // 3) % 12 for k in range(0, len(starts), 3)}
        cuts |= {starts[k] + len(frames[k]) // 2 for k in range(1, len(starts), 4)}
    else:
        cuts = set(starts[::3])
    cuts = sorted(c for c in cuts | {0} if c < len(stream)) + [len(stream)]
    pieces = []
    first = 0
    for a, b in zip(cuts, cuts[1:]):
        while first < len(starts) and starts[first] < a:
            first += 1
        timed = first < len(starts) and starts[first] < b
        pts = 45000 + first * 1024 * 90000 // 44100 if timed else None
        pieces.append((pts, bytes(stream[a:b])))
    return program_stream(pieces, 2000)


def jump(data, seconds):
    out = bytearray(data)
    half = len(data) // 2
    i = half
    while i + 9 <= len(out):
        if out[i:i + 3] == b"\x00\x00\x01" and 0xC0 <= out[i + 3] <= 0xEF and out[i + 6] >> 6 == 2:
            flags = out[i + 7] >> 6
            for n, at in enumerate((i + 9, i + 14)):
                if not flags & (2 >> n):
                    continue
                b = out[at:at + 5]
                t = ((b[0] >> 1) & 7) << 30 | b[1] << 22 | (b[2] >> 1) << 15 | b[3] << 7 | b[4] >> 1
                t = (t + seconds * 90000) & ((1 << 33) - 1)
                out[at] = (b[0] & 0xF1) | ((t >> 29) & 0x0E)
                out[at + 1] = (t >> 22) & 0xFF
                out[at + 2] = ((t >> 14) & 0xFE) | 1
                out[at + 3] = (t >> 7) & 0xFF
                out[at + 4] = ((t << 1) & 0xFE) | 1
            i += 9
        else:
            i += 1
    return bytes(out)


def main():
    mode, source, target = sys.argv[1:4]
    data = open(source, "rb").read() if source != "-" else b""
    if mode == "pes":
        result = b"".join(packet for _, packet in pes_packets(data))
    elif mode == "ts188":
        result = b"".join(data[i + 4:i + 192] for i in range(0, len(data) - 191, 192))
    elif mode.startswith("jump"):
        result = jump(data, int(mode[4:]))
    elif mode == "annexb4":
        out = bytearray()
        i = 0
        while i < len(data):
            if data[i:i + 3] == b"\x00\x00\x01" and not (i > 0 and data[i - 1] == 0):
                out += b"\x00\x00\x00\x01"
                i += 3
            else:
                out.append(data[i])
                i += 1
        result = bytes(out)
    elif mode == "pad2000":
        assert data[:3] == b"ID3"
        size = 0
        for b in data[6:10]:
            size = size << 7 | b
        result = data[:10 + size] + bytes(2000) + data[10 + size:]
    elif mode == "pva":
        result = pva(data)
    elif mode in ("aaccrc", "aaclie"):
        result = aac_ps(data, mode == "aaccrc")
    elif mode == "avcbound":
        result = avc_bound()
    elif mode == "ps2":
        result = ps2(data, target)
    else:
        sys.exit("unknown mode " + mode)
    if target == "-":
        sys.stdout.buffer.write(result)
    else:
        open(target, "wb").write(result)


main()
