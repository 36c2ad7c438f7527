"""make-icon.py OUT.ico: writes the program's icon (16 x 16 and 32 x 32,
32-bit with alpha): a slanted quill on a round dark badge."""
import struct
import sys


def pixels(size):
    rows = []
    c = (size - 1) / 2.0
    for y in range(size):
        row = []
        for x in range(size):
            dx, dy = x - c, y - c
            inside = dx * dx + dy * dy <= (size / 2.0) ** 2
            on_quill = abs((x - y)) <= max(1, size // 10) and x > size // 5
            if not inside:
                row.append((0, 0, 0, 0))
            elif on_quill:
                row.append((235, 240, 245, 255))  # BGRA: near white
            else:
                row.append((90, 60, 30, 255))     # BGRA: dark blue
        rows.append(row)
    return rows


def image(size):
    rows = pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes(p) for row in reversed(rows) for p in row)
    mask_row = ((size + 31) // 32) * 4
    mask = b"\0" * (mask_row * size)
    return header + xor + mask


def main(out):
    images = [image(16), image(32)]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, blob in zip((16, 32), images):
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    with open(out, "wb") as f:
        f.write(data + entries + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
