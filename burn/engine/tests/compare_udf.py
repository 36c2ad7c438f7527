#!/usr/bin/env python3
"""Checks the UDF side of one image with independent readers.

compare_udf.py IMAGE MANIFEST SOURCE WORKDIR [LABEL]

The manifest's sixth column is each node's UDF path ("-" for nodes without
a UDF entry). udfinfo must accept the volume and count the listed files and
folders; 7z must list exactly the UDF nodes and give back every file byte
for byte.
"""
import os
import shutil
import subprocess
import sys

image, manifest_path, source, work = sys.argv[1:5]
label = sys.argv[5] if len(sys.argv) > 5 else None
problems = []

nodes = []
with open(manifest_path, encoding="utf-8") as f:
    for line in f:
        kind, size, src, _iso, _jol, udf = line.rstrip("\n").split("\t")
        if udf != "-":
            nodes.append((kind, int(size), src, udf))
expected = {n[3]: n for n in nodes}

r = subprocess.run(["udfinfo", image], capture_output=True, text=True)
info = dict(l.split("=", 1) for l in r.stdout.splitlines() if "=" in l and not l.startswith("start="))
if r.returncode != 0:
    problems.append("udfinfo: " + r.stderr.strip())
else:
    files = sum(1 for n in nodes if n[0] == "F")
    folders = sum(1 for n in nodes if n[0] == "D") + 1
    if info.get("numfiles") != str(files) or info.get("numdirs") != str(folders):
        problems.append(f"udfinfo counts {info.get('numfiles')} files, {info.get('numdirs')} folders; "
                        f"expected {files}, {folders}")
    if info.get("udfrev") != "1.02" or info.get("integrity") != "closed":
        problems.append(f"udfinfo: revision {info.get('udfrev')}, integrity {info.get('integrity')}")
    if label is not None and info.get("label") != label:
        problems.append(f"udfinfo label {info.get('label')!r}, expected {label!r}")

target = os.path.join(work, "x-udf")
shutil.rmtree(target, ignore_errors=True)
os.makedirs(target)
r = subprocess.run(["7z", "x", "-tudf", "-y", "-o" + target, image], capture_output=True)
if r.returncode != 0:
    problems.append("7z -tudf failed: " + (r.stdout + r.stderr).decode(errors="replace")[-500:])
found = set()
for dirpath, dirnames, filenames in os.walk(target):
    rel = dirpath[len(target):]
    found.update(rel + "/" + n for n in dirnames + filenames)
if found != set(expected):
    problems.append(f"7z listing differs; extra {sorted(found - set(expected))[:5]}, "
                    f"missing {sorted(set(expected) - found)[:5]}")
for path, (kind, size, src, _u) in expected.items():
    got = target + path
    if kind == "F" and os.path.isfile(got):
        with open(got, "rb") as a, open(source + src, "rb") as b:
            if a.read() != b.read():
                problems.append(f"7z: bytes of {path} differ from {src}")
shutil.rmtree(target, ignore_errors=True)

if problems:
    print(f"FAIL {os.path.basename(image)} (UDF):")
    for p in problems[:20]:
        print("  " + p)
    sys.exit(1)
print(f"ok   {os.path.basename(image)}: {len(expected)} UDF nodes")
