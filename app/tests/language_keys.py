#!/usr/bin/env python3
"""language_keys.py SOURCE_DIR: every text key the program's code names
(a wide literal L"ID_...") has a text in every language of the shipped
language file, so that no user meets a raw key in a menu, a tooltip or a
message box. A key put together at run time from pieces (a literal ending
in "_" or holding a format) cannot be checked and fails too: name keys whole.
Labels (context menus, buttons, tooltips) are cut before the shortcut only
when the language's "MENU_EXT_SEP" is missing or also occurs in the text:
a text with a shortcut whose label would keep it ("Delete|Ctrl+D") fails.
The shell extension is left out: it reads no language file.
Prints each fault; exits 1 when there is one."""
import pathlib
import re
import sys
import xml.etree.ElementTree as ET

top = pathlib.Path(sys.argv[1])
code_dirs = ["app", "ui", "burn", "player", "imaging", "platform", "storage"]
literal = re.compile(r'L"(ID_[A-Za-z0-9_%]*)"')

used = {}  # key -> first place it is named
for folder in code_dirs:
    for path in sorted((top / folder).rglob("*")):
        if path.suffix not in (".cpp", ".h") or "tests" in path.relative_to(top).parts:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            for key in literal.findall(line):
                used.setdefault(key, f"{path.relative_to(top)}:{number}")

faults = []
if len(used) < 100:
    faults.append(f"only {len(used)} keys found in the code: the scan looks in the wrong place")
for key, place in sorted(used.items()):
    if key.endswith("_") or "%" in key:
        faults.append(f"{place}: the key {key} is put together at run time")

root = ET.parse(top / "app" / "data" / "language.xml").getroot()
languages = list(root)
if root.tag != "Language" or not languages:
    faults.append("language.xml: no languages under <Language>")
for language in languages:
    texts = {child.tag: (child.text or "") for child in language}
    shortcut = language.get("MENU_SHORTCUT_SEP", "")
    cut = language.get("MENU_EXT_SEP", "")
    for key, place in sorted(used.items()):
        if key.endswith("_") or "%" in key:
            continue
        text = texts.get(key, "")
        if not text.strip():
            faults.append(f"{language.tag}: no text for {key} (named at {place})")
        elif shortcut and shortcut in text and cut and cut not in text:
            faults.append(f"{language.tag}: the label of {key} keeps its shortcut: {text!r}")

for fault in faults:
    print(fault)
print(f"{len(used)} keys in the code, {len(languages)} languages, {len(faults)} faults")
sys.exit(1 if faults else 0)
