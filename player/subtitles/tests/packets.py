# Reads ffprobe's JSON of -show_packets -show_data on standard input and
# prints a line per packet: start, end and the packet's bytes in hex,
# tab-separated. Times in ms, or with the argument "frames" in the
# stream's own units (MicroDVD counts frames).
import json, re, sys
frames = len(sys.argv) > 1 and sys.argv[1] == "frames"
for p in json.load(sys.stdin).get("packets", []):
    if frames:
        start = int(p["pts"])
        end = start + int(p.get("duration", "0"))
    else:
        start = round(float(p["pts_time"]) * 1000)
        end = start + round(float(p.get("duration_time", "0")) * 1000)
    data = bytearray()
    for line in p.get("data", "").split("\n"):
        m = re.match(r"^[0-9a-f]{8}: ((?:[0-9a-f]{2,4} ?)+)", line)
        if m:
            data += bytes.fromhex(m.group(1).replace(" ", ""))
    print(f"{start}\t{end}\t{data.hex()}")
