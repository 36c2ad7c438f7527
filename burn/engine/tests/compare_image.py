#!/usr/bin/env python3
"""Checks one image with independent readers against its source tree.

compare_image.py IMAGE MANIFEST SOURCE LEVEL JOLIET WORKDIR

The manifest (written by mkimage) has one line per node: kind (F/D), size,
source path, ISO9660 path and Joliet path ("-" when the node is not in that
hierarchy). Each reader must list exactly the nodes of the hierarchy it reads
and give back every file byte for byte; ISO9660 names must follow the level's
rules; Joliet names must be the source names where they fit.
"""
import os
import re
import shutil
import subprocess
import sys

image, manifest_path, source, level, joliet, work = sys.argv[1:7]
level, joliet = int(level), joliet == "1"
problems = []


def fail(message):
    problems.append(message)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


nodes = []
with open(manifest_path, encoding="utf-8") as f:
    for line in f:
        kind, size, src, iso, jol = line.rstrip("\n").split("\t")[:5]
        nodes.append((kind, int(size), src, iso, jol))

iso_paths = {n[3]: n for n in nodes if n[3] != "-"}
joliet_paths = {n[4]: n for n in nodes if n[4] != "-"} if joliet else {}
preferred = joliet_paths if joliet else iso_paths
if not iso_paths and nodes:
    fail("manifest lists no ISO9660 node")

# ISO9660 names by level: d-characters, lengths, version suffix.
short = r"[A-Z0-9_]{0,8}(\.[A-Z0-9_]{0,3})?"
# At ISO 9660:1999 the long names live in the enhanced hierarchy; the
# primary one, which these readers read, keeps names of at most 31.
file_rule = {0: short, 2: short, 1: r"[A-Z0-9_.]{1,31}", 3: r"[A-Z0-9_.]{1,31}"}[level]
dir_rule = {0: r"[A-Z0-9_]{1,8}", 2: r"[A-Z0-9_]{1,8}", 1: r"[A-Z0-9_]{1,31}", 3: r"[A-Z0-9_]{1,31}"}[level]
for path, (kind, *_rest) in iso_paths.items():
    name = path.rsplit("/", 1)[1]
    if not re.fullmatch(dir_rule if kind == "D" else file_rule, name) or name.count(".") > 1:
        fail(f"ISO9660 name breaks the level {level} rules: {path}")
for path, node in joliet_paths.items():
    name, src_name = path.rsplit("/", 1)[1], node[2].rsplit("/", 1)[1]
    if len(src_name) <= 64 and not re.search(r"[*/:;?\\]", src_name) and name != src_name:
        # Only names that had to be renumbered may differ.
        if len(name) != len(src_name):
            fail(f"Joliet name changed: {src_name} -> {name}")

# Conformance and descriptors.
r = run(["isovfy", image])
complaints = [l for l in (r.stdout + r.stderr).decode(errors="replace").splitlines()
              if l.strip() and not l.startswith("Root at") and l != "[0 0]" and "No errors found" not in l]
if r.returncode != 0 or complaints:
    fail("isovfy: " + "\n".join(complaints[:10]))
r = run(["isoinfo", "-d", "-i", image])
if r.returncode != 0 or (b"Joliet with UCS level 3 found" in r.stdout) != joliet:
    fail("isoinfo -d: " + r.stdout.decode(errors="replace"))
for args in (["-l"], ["-J", "-l"] if joliet else None):
    if args and run(["isoinfo", *args, "-i", image]).returncode != 0:
        fail(f"isoinfo {' '.join(args)} failed")


def strip_version(p):
    return re.sub(r";1$", "", p)


def iso_reader_name(p):
    # An ISO9660 name without extension is recorded "NAME.;1": readers show
    # "NAME".
    return re.sub(r"\.?;1$", "", p)


# Every versioned file identifier holds the "." between name and extension,
# also without an extension ("README.;1"), as isoinfo -l and xorriso (names as
# recorded) show them.
listed = run(["isoinfo", "-l", "-i", image]).stdout.decode("latin-1").splitlines()
recorded = [l.split()[-1] for l in listed if l.startswith("-") and l.rstrip().endswith(";1")]
r = run(["xorriso", "-read_fs", "ecma119", "-ecma119_map", "unmapped", "-indev", image, "-find", "/", "-type", "f"])
recorded += [l[1:-1].rsplit("/", 1)[1] for l in r.stdout.decode("latin-1").splitlines()
             if l.startswith("'") and l.endswith(";1'")]
if not recorded and iso_paths and any(n[0] == "F" for n in iso_paths.values()):
    fail("isoinfo -l and xorriso list no versioned file identifier")
undotted = sorted({name for name in recorded if not re.fullmatch(r"[^.;]*\.[^.;]*;1", name)})
if undotted:
    fail(f"file identifiers without their '.': {undotted[:5]}")


def compare_listing(reader, listed, expected):
    listed = set(listed) - {"", "/"}
    if listed != set(expected):
        extra, missing = sorted(listed - set(expected))[:5], sorted(set(expected) - listed)[:5]
        fail(f"{reader}: listing differs; extra {extra}, missing {missing}")


# isoinfo -f: ISO9660 names; with -J the Joliet names in Latin-1 (others as
# one unknown character each).
r = run(["isoinfo", "-f", "-i", image])
compare_listing("isoinfo -f", [iso_reader_name(l) for l in r.stdout.decode("latin-1").splitlines()], iso_paths)
if joliet:
    r = run(["isoinfo", "-J", "-f", "-i", image])
    got = sorted(strip_version(l) for l in r.stdout.decode("latin-1").splitlines())
    patterns = [re.compile("".join(re.escape(c) if ord(c) < 256 else "." for c in p)) for p in joliet_paths]
    if len(got) != len(patterns):
        fail(f"isoinfo -J -f: {len(got)} entries, expected {len(patterns)}")
    else:
        unmatched = [g for g in got if not any(p.fullmatch(g) for p in patterns)]
        if unmatched:
            fail(f"isoinfo -J -f: unexpected names {unmatched[:5]}")

# xorriso lists both hierarchies.
for tree_name, expected, flag in (("ISO9660", iso_paths, "ecma119"), ("Joliet", joliet_paths, "norock")):
    if tree_name == "Joliet" and not joliet:
        continue
    r = run(["xorriso", "-read_fs", flag, "-indev", image, "-find", "/"])
    listed = [l[1:-1] for l in r.stdout.decode("utf-8").splitlines() if l.startswith("'")]
    compare_listing(f"xorriso -find ({tree_name})", listed, expected)


def extracted_tree(root):
    out = set()
    for dirpath, dirnames, filenames in os.walk(root):
        rel = dirpath[len(root):]
        for d in dirnames:
            out.add(rel + "/" + d)
        for f in filenames:
            out.add(rel + "/" + f)
    return out


def check_extraction(reader, root, expected):
    compare_listing(reader, extracted_tree(root), expected)
    for path, (kind, size, src, *_r) in expected.items():
        if kind != "F":
            continue
        got = root + path
        if not os.path.isfile(got):
            continue  # reported by the listing
        if os.path.getsize(got) != size:
            fail(f"{reader}: size of {path} is {os.path.getsize(got)}, expected {size}")
            continue
        with open(got, "rb") as a, open(source + src, "rb") as b:
            if a.read() != b.read():
                fail(f"{reader}: bytes of {path} differ from {src}")


extractors = {
    "xorriso -osirrox": lambda d: ["xorriso", "-osirrox", "on", "-read_fs", "norock" if joliet else "ecma119",
                                   "-indev", image, "-extract", "/", d],
    "7z": lambda d: ["7z", "x", "-tiso", "-y", "-o" + d, image],
    "bsdtar": lambda d: ["bsdtar", "-xf", image, "-C", d],
}
for reader, command in extractors.items():
    target = os.path.join(work, "x-" + reader.split()[0])
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    r = run(command(target))
    if r.returncode != 0:
        fail(f"{reader} failed: " + (r.stdout + r.stderr).decode(errors="replace")[-1000:])
    # xorriso restores folders read-only: make them removable.
    for dirpath, _d, _f in os.walk(target):
        os.chmod(dirpath, 0o755)
    check_extraction(reader, target, preferred)
    shutil.rmtree(target, ignore_errors=True)

if problems:
    print(f"FAIL {os.path.basename(image)}:")
    for p in problems:
        print("  " + p)
    sys.exit(1)
print(f"ok   {os.path.basename(image)}: {len(iso_paths)} ISO9660 and {len(joliet_paths)} Joliet nodes")
