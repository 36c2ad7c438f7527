#!/usr/bin/env python3
"""mp1_write.py OUT SECONDS: writes an MPEG-1 layer I stream (48 kHz stereo,
384 kbit/s, no CRC) of made-up subband samples: no encoder of this layer is
at hand, and a decoder's output depends only on the coded values. Subbands
0-9 of each channel carry slow sinusoids at different bit allocations (2 to
15 bits) and scale factors that drift from frame to frame; the rest are
unallocated. Sample codes of all ones, which look like a sync word, are not
written."""
import math
import sys


class Writer:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        self.bits += [(value >> (n - 1 - i)) & 1 for i in range(n)]

    def bytes(self):
        return bytes(sum(self.bits[i + k] << (7 - k) for k in range(8)) for i in range(0, len(self.bits), 8))


FRAME_BYTES = 384  # 12 x 384000 / 48000 slots of 4 bytes
BANDS = 10


def frame(index):
    w = Writer()
    # sync, MPEG-1, layer I, no CRC; 384 kbit/s, 48 kHz, no padding; stereo
    w.put(0xFFF, 12), w.put(1, 1), w.put(3, 2), w.put(1, 1)
    w.put(12, 4), w.put(1, 2), w.put(0, 1), w.put(0, 1)
    w.put(0, 2), w.put(0, 2), w.put(0, 1), w.put(1, 1), w.put(0, 2)
    alloc = [[(3 + 2 * b + 5 * ch) % 14 + 1 if b < BANDS else 0 for b in range(32)] for ch in range(2)]
    for b in range(32):
        for ch in range(2):
            w.put(alloc[ch][b], 4)
    for b in range(32):
        for ch in range(2):
            if alloc[ch][b]:
                w.put(8 + (index // 3 + 7 * b + 11 * ch) % 40, 6)
    for s in range(12):
        n = index * 12 + s
        for b in range(32):
            for ch in range(2):
                if alloc[ch][b]:
                    bits = alloc[ch][b] + 1
                    top = (1 << bits) - 2
                    x = 0.5 + 0.45 * math.sin(2 * math.pi * n * (0.013 + 0.007 * b + 0.003 * ch))
                    w.put(min(top, int(round(x * top))), bits)
    w.put(0, FRAME_BYTES * 8 - len(w.bits))
    return w.bytes()


out, seconds = sys.argv[1], float(sys.argv[2])
with open(out, "wb") as f:
    for i in range(int(seconds * 48000 / 384)):
        f.write(frame(i))
