# liba52 (from a52dec) with double-precision samples, as the AC-3 decoder
# wants them; users define LIBA52_DOUBLE too, since a52.h picks sample_t by it.
# Its 2002 configure only produces a config.h (and turns `inline` into
# always_inline, which breaks linking against mingw's inline CRT functions),
# so the five sources are compiled directly against the few settings they read.
fetch_source a52dec
cat > include/config.h <<'CONFIG'
#define LIBA52_DOUBLE 1
#define ATTRIBUTE_ALIGNED_MAX 64
CONFIG
cd liba52
static_library liba52.a "-I../include" bitstream.c imdct.c bit_allocate.c parse.c downmix.c
# a52.h uses uint8_t and friends without including their header.
sed -i 's|^#define A52_H$|&\n#include <stdint.h>|' ../include/a52.h
install_c_header ../include/a52.h
install_c_header ../include/mm_accel.h
