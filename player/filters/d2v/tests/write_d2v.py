#!/usr/bin/env python3
# write_d2v.py OUT STREAM_TYPE PACKETS FRAMES FILE...: writes a D2V project
# for MPEG-2 video with closed GOPs. PACKETS holds ffprobe's video packets in
# coding order ("pos,flags"; a K flag starts a GOP), FRAMES its decoded
# frames in display order (ffprobe's JSON with top_field_first and
# repeat_pict). A GOP
# line gives the file and the 2048-byte sector holding the GOP's first
# byte, then one code per picture: 2 for top field first, plus 1 when the
# first field repeats. The files are one stream; positions count across them.
import json
import os
import sys

out, stream_type, packets, frames = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
files = sys.argv[5:]

gops = []  # (absolute byte position, pictures)
for line in open(packets):
    pos, flags = (line.strip().split(",") + [""])[:2]
    if "K" in flags:
        gops.append([int(pos), 0])
    if gops:
        gops[-1][1] += 1

codes = [(2 if f.get("top_field_first") else 0) + (1 if f.get("repeat_pict") else 0)
         for f in json.load(open(frames))["frames"]]
assert sum(n for _, n in gops) == len(codes), "packets and frames disagree"

sizes = [os.path.getsize(f) for f in files]
def locate(position):
    for index, size in enumerate(sizes):
        if position < size:
            return index, position // 2048
        position -= size
    raise SystemExit("position past the files")

with open(out, "w", newline="\r\n") as d2v:
    d2v.write("DVD2AVIProjectFile\n%d\n" % len(files))
    for f in files:
        name = os.path.basename(f)
        d2v.write("%d %s\n" % (len(name), name))
    d2v.write("\nStream_Type=%d\niDCT_Algorithm=1\nYUVRGB_Scale=1\nLuminance=128,0\n"
              "Picture_Size=0,0,0,0,0,0\nField_Operation=0\nFrame_Rate=25000\nLocation=0,0,0,0\n\n" % stream_type)
    first = 0
    for position, count in gops:
        file_index, sector = locate(position)
        line = ["7", str(file_index), "%X" % sector] + [str(c) for c in codes[first:first + count]]
        first += count
        d2v.write(" ".join(line) + "\n")
    d2v.write("9\n")
