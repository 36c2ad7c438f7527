#!/usr/bin/env python3
# ssf_generate.py SSF JSON COUNT: an ssf subtitle file (UTF-8 with BOM) of
# twenty styles and COUNT subtitles (each with a time, a style reference
# with its own overrides, and a text with an override group), and the same
# tree written as JSON, for ssf-bench.sh.
import json, sys

ssf_path, json_path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
styles, subs = {}, []
with open(ssf_path, "w", encoding="utf-8", newline="\n") as f:
    f.write("\ufeff// generated for the ssf benchmark\n")
    for i in range(20):
        f.write(f'style#st{i}\n{{\n\tfont {{face: "Font {i}"; size: {18 + i}; color: white {{a: {200 + i};}};}};\n'
                f'\tbackground {{color: black; size: {i % 4}; type: "outline";}};\n'
                f'\tplacement {{margin {{t: {i}; r: 20; b: 10; l: 20;}}; align: bottomcenter;}};\n}};\n\n')
        styles[f"st{i}"] = {"font": {"face": f"Font {i}", "size": 18 + i, "color": {"ref": "white", "a": 200 + i}},
                            "background": {"color": {"ref": "black"}, "size": i % 4, "type": "outline"},
                            "placement": {"margin": {"t": i, "r": 20, "b": 10, "l": 20}, "align": {"ref": "bottomcenter"}}}
    for i in range(count):
        ms = i * 1500
        start = f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d}.{ms % 1000:03d}"
        text = f"Subtitle number {i} with [b] some bold words {{and a block}} and more text\\nA second line, déjà vu"
        f.write(f"subtitle#s{i}\n{{\n\ttime {{start: {start}; stop: +1.25s;}};\n"
                f"\tstyle: st{i % 20} {{font.size: {20 + i % 7}; placement.align: topcenter;}};\n"
                f"\t@ {{{text}}};\n}};\n")
        subs.append({"name": f"s{i}", "time": {"start": start, "stop": "+1.25s"},
                     "style": {"ref": f"st{i % 20}", "font": {"size": 20 + i % 7}, "placement": {"align": {"ref": "topcenter"}}},
                     "text": text})
with open(json_path, "w", encoding="utf-8") as f:
    json.dump({"styles": styles, "subtitles": subs}, f, ensure_ascii=False, indent=1)
