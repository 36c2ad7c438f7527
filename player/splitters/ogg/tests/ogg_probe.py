"""ogg_probe.py JSON DUMP PACKETS OGGZ: ffprobe's JSON packets and
oggz-dump's hexadecimal dump as plain lines for the tests."""
import hashlib
import json
import re
import sys

probe, dump, packets_out, oggz_out = sys.argv[1:5]

with open(probe) as f, open(packets_out, "w") as out:
    for p in json.load(f).get("packets", []):
        md5 = p.get("data_hash", "")[4:]
        out.write(f"{p['stream_index']},{p.get('pts_time', 'N/A')},{p['size']},{md5}\n")

head = re.compile(r"serialno (\d+), (granulepos|calc\. gpos) (-?\d+), packetno \d+")
row = re.compile(r"^\s+[0-9a-f]{4}: ((?:[0-9a-f]{2,4} ?)+)")
records = []
with open(dump) as f:
    for line in f:
        m = head.search(line)
        if m:
            granule = int(m.group(3)) if m.group(2) == "granulepos" else -1
            records.append([int(m.group(1)), granule, bytearray()])
            continue
        m = row.match(line)
        if m and records:
            records[-1][2] += bytes.fromhex(m.group(1).replace(" ", ""))
with open(oggz_out, "w") as out:
    for serial, granule, data in records:
        out.write(f"{serial},{granule},{len(data)},{hashlib.md5(data).hexdigest()}\n")
