#!/usr/bin/env python3
"""make_cdxa.py OUT PAYLOAD [--lead N] [--zero-edc K] [--bad-edc K] [--riff-size-off]:
wraps a payload as a RIFF "CDXA" file of raw Mode 2 Form 2 sectors, as a
video CD shows its MPEG tracks: 44-byte RIFF header, then 2352-byte sectors
(sync, header, subheader, 2324 bytes of user data, EDC). N sectors of zeros
come before the payload; sector K gets a zero EDC (no check) or a wrong one.
The EDC is the CD-ROM one (ECMA-130), computed bit by bit here."""
import struct
import sys


def edc(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ (0xD8018001 if crc & 1 else 0)
    return crc


def msf(lba):
    f = lba + 150
    bcd = lambda v: (v // 10) << 4 | v % 10
    return bytes([bcd(f // 4500), bcd(f // 75 % 60), bcd(f % 75)])


def main():
    args = sys.argv[1:]
    out, payload_path = args[0], args[1]
    flags = [a for a in args[2:] if a == '--riff-size-off']
    rest = [a for a in args[2:] if a not in flags]
    opts = dict(zip(rest[0::2], rest[1::2]))
    lead = int(opts.get('--lead', 0))
    zero_edc = int(opts.get('--zero-edc', -1))
    bad_edc = int(opts.get('--bad-edc', -1))
    payload = bytes(2324 * lead) + open(payload_path, 'rb').read()
    sectors = []
    for i in range(0, len(payload), 2324):
        user = payload[i:i + 2324].ljust(2324, b'\0')
        sub = bytes([1, 1, 0x64, 0x0F]) * 2  # file, channel, form 2 real-time video, coding
        body = sub + user
        e = edc(body)
        n = len(sectors)
        if n == zero_edc:
            e = 0
        elif n == bad_edc:
            e ^= 0x1234
        sectors.append(b'\0' + b'\xff' * 10 + b'\0' + msf(n) + b'\x02' + body + struct.pack('<I', e))
    data = b''.join(sectors)
    riff_size = len(data) + 36 + (2 if '--riff-size-off' in args else 0)
    header = b'RIFF' + struct.pack('<I', riff_size) + b'CDXAfmt ' + struct.pack('<I', 16) + bytes(16) + b'data' + \
        struct.pack('<I', len(data))
    open(out, 'wb').write(header + data)


main()
