# zlib and minizip (from zlib's contrib folder). Built here rather than taken
# from Debian's mingw zlib package, whose import library would make every
# program need zlib1.dll.
fetch_source zlib
# Debian's source drops the win32 makefiles; the library is plain C.
for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil; do
  $CC $CFLAGS -c "$f.c" -o "$f.o"
done
$AR rcs libz.a ./*.o
install -d "$QM_PREFIX/lib" "$QM_PREFIX/include/minizip"
install -m644 libz.a "$QM_PREFIX/lib/libz.a"
install -m644 zlib.h zconf.h "$QM_PREFIX/include/"
cd contrib/minizip
for f in ioapi.c unzip.c zip.c iowin32.c; do $CC $CFLAGS -I"$QM_PREFIX/include" -c "$f"; done
$AR rcs libminizip.a ioapi.o unzip.o zip.o iowin32.o
install -m644 libminizip.a "$QM_PREFIX/lib/"
install -m644 ioapi.h unzip.h zip.h iowin32.h crypt.h "$QM_PREFIX/include/minizip/"
