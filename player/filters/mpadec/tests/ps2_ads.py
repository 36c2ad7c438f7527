#!/usr/bin/env python3
"""ps2_ads.py KIND IN.raw RATE CHANNELS INTERLEAVE OUT.ads

Writes a PS2 audio file ("SShd" header chunk, "SSbd" body) from 16-bit
little-endian interleaved PCM: KIND pcm keeps the samples as 16-bit
little-endian blocks, KIND adpcm encodes them as 16-byte ADPCM units of 28
samples. Each block holds INTERLEAVE bytes of every channel in turn. The
ADPCM encoder tries every filter and shift and keeps the unit whose
reconstruction (by integer prediction, as players decode it) is closest.
"""
import struct
import sys

FILTERS = [(0, 0), (60, 0), (115, -52), (98, -55), (122, -60)]


def encode_unit(samples, hist):
    best = None
    for k, (f0, f1) in enumerate(FILTERS):
        for shift in range(13):
            h1, h2 = hist
            nibbles, err = [], 0
            for s in samples:
                pred = (h1 * f0 + h2 * f1 + 32) >> 6
                q = ((s - pred) << shift) + (1 << 11)
                q = max(-8, min(7, q >> 12))
                rec = max(-32768, min(32767, ((q << 12) >> shift) + pred))
                err += (rec - s) ** 2
                nibbles.append(q & 15)
                h2, h1 = h1, rec
            if best is None or err < best[0]:
                best = (err, k, shift, nibbles, (h1, h2))
    _, k, shift, nibbles, hist = best
    data = bytes([(k << 4) | shift, 0]) + bytes(nibbles[i] | nibbles[i + 1] << 4 for i in range(0, 28, 2))
    return data, hist


def main():
    kind, src, rate, channels, interleave, out = sys.argv[1:]
    rate, channels, interleave = int(rate), int(channels), int(interleave)
    raw = open(src, 'rb').read()
    count = len(raw) // (2 * channels)
    pcm = struct.unpack('<%dh' % (count * channels), raw[:count * channels * 2])
    chans = [list(pcm[c::channels]) for c in range(channels)]
    per_block = interleave // 16 * 28 if kind == 'adpcm' else interleave // 2
    blocks = (count + per_block - 1) // per_block
    for c in chans:
        c.extend([0] * (blocks * per_block - len(c)))
    hist = [(0, 0)] * channels
    body = bytearray()
    for b in range(blocks):
        for c in range(channels):
            part = chans[c][b * per_block:(b + 1) * per_block]
            if kind == 'adpcm':
                for u in range(0, per_block, 28):
                    unit, hist[c] = encode_unit(part[u:u + 28], hist[c])
                    body += unit
            else:
                body += struct.pack('<%dh' % per_block, *part)
    codec = 0x10 if kind == 'adpcm' else 0x01
    header = b'SShd' + struct.pack('<7I', 0x18, codec, rate, channels, interleave, 0xFFFFFFFF, 0xFFFFFFFF)
    with open(out, 'wb') as f:
        f.write(header + b'SSbd' + struct.pack('<I', len(body)) + body)


main()
