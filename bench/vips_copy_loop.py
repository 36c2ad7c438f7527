#!/usr/bin/env python3
# vips_copy_loop.py EXT OUT_DIR FILE...: what `vips copy FILE OUT_DIR/NAME.EXT`
# does for each file, in one process, so that a program start is not counted
# per file. EXT may carry the saver's options as the command takes them
# ("png[filter=all]"). Goes through libvips' C interface by ctypes (Debian ships no
# Python binding); each file is read sequentially, as the command does, and
# saved with the saver's defaults. Prints the time of the loop in ms.
import ctypes
import ctypes.util
import os
import sys
import time


def library(name, soname):
    path = ctypes.util.find_library(name) or soname
    return ctypes.CDLL(path)


def main():
    if len(sys.argv) < 4:
        sys.exit("usage: vips_copy_loop.py EXT OUT_DIR FILE...")
    ext, out, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    vips = library("vips", "libvips.so.42")
    gobject = library("gobject-2.0", "libgobject-2.0.so.0")
    vips.vips_image_new_from_file.restype = ctypes.c_void_p
    vips.vips_error_buffer.restype = ctypes.c_char_p
    if vips.vips_init(b"vips_copy_loop") != 0:
        sys.exit("vips_init failed")
    # No operation cache: every file is new, and a cache only holds memory.
    vips.vips_cache_set_max(0)
    sequential = 1  # VIPS_ACCESS_SEQUENTIAL
    start = time.monotonic()
    for name in files:
        image = vips.vips_image_new_from_file(name.encode(), b"access", ctypes.c_int(sequential), None)
        if not image:
            sys.exit("cannot read %s: %s" % (name, vips.vips_error_buffer().decode()))
        base = os.path.splitext(os.path.basename(name))[0]
        target = os.path.join(out, base + "." + ext).encode()
        failed = vips.vips_image_write_to_file(ctypes.c_void_p(image), target, None)
        gobject.g_object_unref(ctypes.c_void_p(image))
        if failed:
            sys.exit("cannot write %s: %s" % (target.decode(), vips.vips_error_buffer().decode()))
    print("%d" % ((time.monotonic() - start) * 1000))


main()
