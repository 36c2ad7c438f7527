#!/usr/bin/env python3
"""Checks that the VIDEO_TS files of a DVD-Video image start at the sectors
their IFO files announce.

check_dvd_layout.py IMAGE

Sectors come from isoinfo's listing of /VIDEO_TS; the IFO fields are read
from the image itself: each title set starts at the sector the video
manager's title table gives (counted from VIDEO_TS.IFO), its title VOBs at
the title set's title VOB start, and every set's backup IFO ends the set.
"""
import re
import struct
import subprocess
import sys

image = sys.argv[1]
listing = subprocess.run(["isoinfo", "-l", "-i", image], capture_output=True, text=True).stdout
where, size = {}, {}
for m in re.finditer(r"\s(\d+) \S+ \d+ \d+ \[\s*(\d+) 00\]\s+(\S+?)(;1)?\s*$", listing, re.M):
    size[m.group(3)], where[m.group(3)] = int(m.group(1)), int(m.group(2))
problems = []
with open(image, "rb") as f:
    def read(sector, offset, fmt):
        f.seek(sector * 2048 + offset)
        return struct.unpack(fmt, f.read(struct.calcsize(fmt)))[0]
    vmg = where["VIDEO_TS.IFO"]
    last = read(vmg, 12, ">I")
    table = read(vmg, 196, ">I")
    titles = read(vmg + table, 0, ">H")
    starts = sorted({read(vmg + table, 16 + 12 * i, ">I") for i in range(titles)})
    if where.get("VIDEO_TS.BUP", 0) + size.get("VIDEO_TS.BUP", 0) // 2048 - vmg != last + 1:
        problems.append("VIDEO_TS.BUP does not end the video manager")
    for t, start in enumerate(starts, 1):
        ifo = f"VTS_{t:02d}_0.IFO"
        if where.get(ifo, -1) - vmg != start:
            problems.append(f"{ifo} at {where.get(ifo, -1) - vmg}, announced {start}")
            continue
        vts = where[ifo]
        if where.get(f"VTS_{t:02d}_1.VOB", -1) - vts != read(vts, 196, ">I"):
            problems.append(f"VTS_{t:02d}_1.VOB not at the title VOB start")
        bup = f"VTS_{t:02d}_0.BUP"
        if where.get(bup, 0) + size.get(bup, 0) // 2048 - vts != read(vts, 12, ">I") + 1:
            problems.append(f"{bup} does not end title set {t}")
if problems:
    print("FAIL " + image + ":\n  " + "\n  ".join(problems))
    sys.exit(1)
print(f"ok   DVD-Video layout of {len(starts)} title set(s)")
