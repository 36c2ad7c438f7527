#!/usr/bin/env python3
"""write_flic.py OUT fli|flc, or OUT bench W H FRAMES: writes a small 8-bit FLIC animation that uses
every chunk kind of its flavour, for comparing our decode with ffmpeg's.

fli (magic 0xAF11, 96x64, speed 5 jiffies): COLOR_64 (full, then partial
with 63 components), BYTE_RUN, DELTA_FLI, FLI_COPY, BLACK, a frame without
subchunks and a BYTE_RUN frame without a palette of its own.
flc (magic 0xAF12, 100x60, speed 40 ms): a prefix chunk before the frames,
COLOR_256 (full in two packets, then partial), BYTE_RUN, DELTA_FLC with line
skips and last-pixel words, a postage-stamp chunk (skipped), BLACK followed by
a delta in the same frame, and a frame without subchunks. (FLI_COPY only in
the fli: ffmpeg wants its data padded to a multiple of 4 columns, the format
does not.)

Every packet stays inside its line: these files are valid, so any decoder of
the format must give the same pictures."""
import random
import struct
import sys

COLOR_256, DELTA_FLC, BLACK_, COLOR_64, DELTA_FLI, BYTE_RUN, FLI_COPY, PSTAMP = 4, 7, 13, 11, 12, 15, 16, 18


def chunk(kind, data=b''):
    return struct.pack('<IH', 6 + len(data), kind) + data


def frame(*subchunks):
    body = b''.join(subchunks)
    return struct.pack('<IHH8x', 16 + len(body), 0xF1FA, len(subchunks)) + body


def palette_chunk(kind, packets):
    """packets: (skip, [(r, g, b), ...]); 256 colours are written as count 0."""
    out = struct.pack('<H', len(packets))
    for skip, colours in packets:
        out += bytes([skip, len(colours) & 255])
        for c in colours:
            out += bytes(c)
    return chunk(kind, out)


def byte_run(pic, w, h):
    out = b''
    for y in range(h):
        line = pic[y * w:(y + 1) * w]
        packets, x = [], 0
        while x < w:
            run = 1
            while x + run < w and run < 127 and line[x + run] == line[x]:
                run += 1
            if run >= 3:
                packets.append(bytes([run, line[x]]))
                x += run
                continue
            start = x
            while x < w and x - start < 127:
                if x + 2 < w and line[x] == line[x + 1] == line[x + 2]:
                    break
                x += 1
            packets.append(bytes([(-(x - start)) & 255]) + bytes(line[start:x]))
        out += bytes([len(packets) & 255]) + b''.join(packets)
    return chunk(BYTE_RUN, out)


def spans(prev, new, lo, hi, unit):
    """Runs of changed units (columns, or column pairs) in [lo, hi)."""
    out, i = [], lo
    while i + unit <= hi:
        if prev[i:i + unit] != new[i:i + unit]:
            j = i
            while j + unit <= hi and prev[j:j + unit] != new[j:j + unit] and (j - i) // unit < 100:
                j += unit
            out.append((i, j))
            i = j
        else:
            i += unit
    return out


def delta_fli(prev, new, w, h):
    changed = [y for y in range(h) if prev[y * w:(y + 1) * w] != new[y * w:(y + 1) * w]]
    if not changed:
        return chunk(DELTA_FLI, struct.pack('<HH', 0, 0))
    first, last = changed[0], changed[-1]
    out = struct.pack('<HH', first, last - first + 1)
    for y in range(first, last + 1):
        p, n = prev[y * w:(y + 1) * w], new[y * w:(y + 1) * w]
        packets, col = [], 0
        for a, b in spans(p, n, 0, w, 1):
            data = n[a:b]
            size = (-len(data)) & 255 if len(set(data)) == 1 and len(data) > 1 else len(data)
            body = bytes([data[0]]) if size > 127 else bytes(data)
            packets.append(bytes([a - col, size]) + body)
            col = b
        out += bytes([len(packets)]) + b''.join(packets)
    return chunk(DELTA_FLI, out)


def delta_flc(prev, new, w, h):
    """Word packets over the even width; a line whose last word changes
    starts with a last-pixel word that its packets then overwrite (ffmpeg
    puts that pixel past the line, so only the parsing is compared)."""
    out, lines, skip = b'', 0, 0
    for y in range(h):
        p, n = prev[y * w:(y + 1) * w], new[y * w:(y + 1) * w]
        words = spans(p, n, 0, w, 2)
        if not words:
            skip += 1
            continue
        if skip:
            out += struct.pack('<h', -skip)
            skip = 0
        if words[-1][1] == w:
            out += struct.pack('<H', 0x8000 | (n[w - 1] ^ 0x55))
        packets, col = [], 0
        for a, b in words:
            data = n[a:b]
            pairs = {bytes(data[i:i + 2]) for i in range(0, len(data), 2)}
            if len(pairs) == 1 and len(data) > 2:
                packets.append(bytes([a - col, (-(len(data) // 2)) & 255]) + bytes(data[:2]))
            else:
                packets.append(bytes([a - col, len(data) // 2]) + bytes(data))
            col = b
        out += struct.pack('<H', len(packets)) + b''.join(packets)
        lines += 1
    return chunk(DELTA_FLC, struct.pack('<H', lines) + out)


def picture(rng, w, h, t):
    """Bands, a moving block and a noisy corner: runs, literals and deltas."""
    pic = bytearray(w * h)
    for y in range(h):
        for x in range(w):
            pic[y * w + x] = (y // 4 * 7 + t) & 255
    bx, by = 5 + 6 * t, 3 + 4 * t
    for y in range(by, min(h, by + 12)):
        for x in range(bx, min(w, bx + 17)):
            pic[y * w + x] = 200 + t
    for y in range(h - 10, h):
        for x in range(w - 20, w):
            pic[y * w + x] = rng.randrange(256)
    return pic


def header(magic, w, h, frames, speed, first):
    head = struct.pack('<IHHHHHH', 0, magic, frames, w, h, 8, 3)
    head += struct.pack('<I' if magic == 0xAF12 else '<H', speed)
    head = head.ljust(80, b'\0')
    if magic == 0xAF12:
        head += struct.pack('<II', first, 0)
    return head.ljust(128, b'\0')


def fli():
    w, h, rng = 96, 64, random.Random(11)
    pal = [tuple(rng.randrange(64) for _ in range(3)) for _ in range(256)]
    pal[0] = (63, 0, 63)
    pics = [picture(rng, w, h, t) for t in range(8)]
    frames = [
        frame(palette_chunk(COLOR_64, [(0, pal)]), byte_run(pics[0], w, h)),
        frame(delta_fli(pics[0], pics[1], w, h)),
        frame(palette_chunk(COLOR_64, [(10, [(63, 63, 63)] * 5), (100, [(1, 2, 3), (63, 0, 0), (0, 63, 0)])]),
              delta_fli(pics[1], pics[2], w, h)),
        frame(chunk(FLI_COPY, bytes(pics[3]))),
        frame(chunk(BLACK_)),
        frame(),
        frame(byte_run(pics[6], w, h)),
        frame(delta_fli(pics[6], pics[7], w, h)),
    ]
    return header(0xAF11, w, h, len(frames), 5, 128) + b''.join(frames)


def flc():
    w, h, rng = 100, 60, random.Random(12)
    pal = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(256)]
    pics = [picture(rng, w, h, t) for t in range(8)]
    black = bytearray(w * h)
    prefix = struct.pack('<IHH8x', 16 + 6, 0xF100, 0) + bytes(6)  # a prefix chunk: settings, skipped
    frames = [
        frame(palette_chunk(COLOR_256, [(0, pal[:128]), (0, pal[128:])]), byte_run(pics[0], w, h)),
        frame(delta_flc(pics[0], pics[1], w, h)),
        frame(palette_chunk(COLOR_256, [(3, [(255, 255, 255)] * 4), (200, [(9, 8, 7)])]),
              delta_flc(pics[1], pics[2], w, h)),
        frame(chunk(PSTAMP, bytes(20)), byte_run(pics[3], w, h)),
        frame(chunk(BLACK_), delta_flc(black, pics[4], w, h)),
        frame(),
        frame(byte_run(pics[6], w, h)),
        frame(delta_flc(pics[6], pics[7], w, h)),
    ]
    return header(0xAF12, w, h, len(frames), 40, 128 + len(prefix)) + prefix + b''.join(frames)


def bench(w, h, count):
    """An FLC for timing: a full first frame, then deltas of a moving picture."""
    rng = random.Random(13)
    pal = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(256)]
    prev = picture(rng, w, h, 0)
    frames = [frame(palette_chunk(COLOR_256, [(0, pal)]), byte_run(prev, w, h))]
    for t in range(1, count):
        pic = picture(rng, w, h, t % 40)
        frames.append(frame(delta_flc(prev, pic, w, h)) if t % 50 else frame(byte_run(pic, w, h)))
        prev = pic
    return header(0xAF12, w, h, len(frames), 40, 128) + b''.join(frames)


def main():
    out, kind = sys.argv[1], sys.argv[2]
    if kind == 'bench':
        data = bytearray(bench(*map(int, sys.argv[3:6])))
    else:
        data = bytearray(fli() if kind == 'fli' else flc())
    struct.pack_into('<I', data, 0, len(data))
    open(out, 'wb').write(data)


main()
