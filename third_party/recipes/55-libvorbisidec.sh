# Tremor (libvorbisidec), the integer Vorbis decoder, over our libogg; headers
# in include/tremor as Debian installs them. Built from the upstream tarball:
# the mirror does not serve Debian's patch set for it. Its autotools files
# would need regenerating just to build one library of plain C, so the
# sources are compiled directly.
# needs: 54-libogg
fetch_orig libvorbisidec
static_library libvorbisidec.a "-I. -I$QM_PREFIX/include" \
  mdct.c block.c window.c synthesis.c info.c floor1.c floor0.c vorbisfile.c \
  res012.c mapping0.c registry.c codebook.c sharedbook.c
install -d "$QM_PREFIX/include/tremor"
install -m644 ivorbiscodec.h ivorbisfile.h config_types.h "$QM_PREFIX/include/tremor/"
