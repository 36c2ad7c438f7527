#!/usr/bin/env python3
"""Lists the sources that must be compiled on their own, not in a batch.

Test programs and libraries compile their C++ sources in batches (one
translation unit per few files). Two files of one target that both define a
file-local name (in an unnamed namespace, `static`, or a macro) would then
collide, or worse, one file's macro would change the meaning of the next.
This scan reads a configured build's target list (CMake's file API) and, for
every test program and library, finds such names defined in more than one of
its files, or macros a file defines that another file of the target
mentions. One file of each clashing pair is skipped from batching, the one in
most clashes first.

  touch BUILD_DIR/.cmake/api/v1/query/codemodel-v2, configure, then
  cmake/unity_clashes.py BUILD_DIR > cmake/QmUnitySkips.cmake

The scan is textual and errs towards skipping: a name it misses shows up as a
compile error of the batch, never as a silent change, except for macros,
which it treats strictly.
"""
import json
import os
import re
import sys
from collections import defaultdict

build = sys.argv[1]
query = os.path.join(build, '.cmake', 'api', 'v1', 'query', 'codemodel-v2')
if not os.path.exists(query):
    sys.exit('configure the build once more after creating ' + query)
src_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
reply = os.path.join(build, '.cmake', 'api', 'v1', 'reply')

DECL = [
    re.compile(r'^\s*(?:template\s*<[^>]*>\s*)?(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)\s*(?:final\s*)?[:{]'),
    re.compile(r'^\s*using\s+(\w+)\s*='),
    re.compile(r'^\s*typedef\b.*?(\w+)\s*;'),
    re.compile(r'^\s*(?:static\s+|inline\s+|constexpr\s+|const\s+|volatile\s+|thread_local\s+)*'
               r'(?:unsigned\s+|signed\s+|long\s+|short\s+)*[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]+(\w+)\s*(?:\[[^\]]*\]\s*)*(?:=|\{|;|\()'),
]
MACRO = re.compile(r'^\s*#\s*define\s+(\w+)')
# Clashes the scan cannot see (a using-directive bringing a header's names
# into a batch), found by the compiler.
FOUND_BY_COMPILER = {
    'imaging/tests/filter_geometry_test.cpp',
    'imaging/tests/image_format_test.cpp',
    'player/splitters/matroska/tests/damage_test.cpp',
    # The Matroska splitter's own media type header and the DirectShow
    # layer's GUID header both declare the subtitle major type.
    'player/splitters/dsm/dsm_splitter_file.cpp',
}
LIBRARY_TYPES = {'STATIC_LIBRARY', 'SHARED_LIBRARY', 'MODULE_LIBRARY', 'OBJECT_LIBRARY'}
# Headers that change what the headers included after them mean (GUIDs
# declared after <initguid.h> are defined): a file including one compiles
# alone.
CHANGES_LATER_HEADERS = re.compile(r'#\s*include\s*[<"]initguid\.h[>"]', re.I)
KEYWORDS = {'return', 'if', 'for', 'while', 'switch', 'case', 'else', 'do', 'TEST', 'TEST_F',
            'TEST_P', 'TYPED_TEST', 'INSTANTIATE_TEST_SUITE_P', 'main', 'operator', 'sizeof'}


def strip_comments_and_strings(text):
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    text = re.sub(r'R"(\w*)\((?:.|\n)*?\)\1"', '""', text)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(?:\\.|[^'\\\n])*'", "''", text)
    return text


def file_names(path):
    """(names defined at namespace scope, macros defined, every identifier)."""
    text = strip_comments_and_strings(open(path, encoding='utf-8', errors='replace').read())
    names, macros = set(), set()
    depth = 0          # braces that are namespaces
    stack = []         # True for a namespace brace
    pending_namespace = False
    for line in text.split('\n'):
        m = MACRO.match(line)
        if m and not m.group(1).endswith('_H') and not m.group(1).endswith('_H_'):
            macros.add(m.group(1))
        if depth == len(stack) and not re.match(r'\s*(using\s+)?namespace\b', line):
            # only namespace braces are open: namespace scope
            for rx in DECL:
                m = rx.match(line)
                if m and m.group(1) not in KEYWORDS:
                    names.add(m.group(1))
                    break
        for tok in re.finditer(r'\bnamespace\b[^;{]*|[{}]|;', line):
            t = tok.group(0)
            if t.startswith('namespace'):
                pending_namespace = True
            elif t == '{':
                stack.append(pending_namespace)
                if pending_namespace:
                    depth += 1
                pending_namespace = False
            elif t == '}':
                if stack and stack.pop():
                    depth -= 1
            else:
                pending_namespace = False
    idents = set(re.findall(r'\b[A-Za-z_]\w*\b', text))
    return names, macros, idents


def targets():
    index = sorted(f for f in os.listdir(reply) if f.startswith('index-'))[-1]
    idx = json.load(open(os.path.join(reply, index)))
    cm = idx['reply']['codemodel-v2']['jsonFile']
    model = json.load(open(os.path.join(reply, cm)))
    for t in model['configurations'][0]['targets']:
        tj = json.load(open(os.path.join(reply, t['jsonFile'])))
        yield tj['name'], tj


def main():
    skips = []
    for name, tj in targets():
        kind = tj.get('type')
        is_test = kind == 'EXECUTABLE' and name.endswith('_tests')
        is_library = kind in LIBRARY_TYPES and name != 'qm_lib_pch'
        if not (is_test or is_library):
            continue
        files = [s['path'] for s in tj.get('sources', [])
                 if s['path'].endswith('.cpp') and not s.get('isGenerated')]
        files = [f for f in files if not os.path.isabs(f)]
        info = {f: file_names(os.path.join(src_root, f)) for f in files}
        # A file-local name spelled like one a header of the target's folders
        # defines hides the header's in a batch with a file that includes
        # that header (and not in the file itself).
        dirs = {os.path.dirname(f) for f in files}
        header_names = {}
        for d in dirs:
            for h in os.listdir(os.path.join(src_root, d)):
                if h.endswith('.h'):
                    header_names[h] = file_names(os.path.join(src_root, d, h))[0]
        seen = {}
        for f in files:
            text = open(os.path.join(src_root, f), encoding='utf-8', errors='replace').read()
            seen[f] = set()
            for inc in re.findall(r'#\s*include\s+"([^"]+)"', text):
                seen[f] |= header_names.get(os.path.basename(inc), set())
        clash = defaultdict(set)
        for i, a in enumerate(files):
            na, ma, ia = info[a]
            for b in files[i + 1:]:
                nb, mb, ib = info[b]
                if ((na & nb) or (ma & ib) or (mb & ia)
                        or (na & (seen[b] - seen[a])) or (nb & (seen[a] - seen[b]))):
                    clash[a].add(b)
                    clash[b].add(a)
        skipped = {f for f in files if f in FOUND_BY_COMPILER or
                   CHANGES_LATER_HEADERS.search(open(os.path.join(src_root, f), encoding='utf-8', errors='replace').read())}
        while True:
            live = {f: {g for g in c if g not in skipped} for f, c in clash.items() if f not in skipped}
            live = {f: c for f, c in live.items() if c}
            if not live:
                break
            worst = max(sorted(live), key=lambda f: len(live[f]))
            skipped.add(worst)
        skips += sorted(skipped)
    print('# Sources compiled on their own, outside the batches: each defines a')
    print('# file-local name or macro that another file of its target also uses.')
    print('# Made by cmake/unity_clashes.py; a clash it misses shows as a compile error.')
    print('set(QM_UNITY_SKIPS')
    for f in skips:
        print('  ' + f)
    print(')')


main()
