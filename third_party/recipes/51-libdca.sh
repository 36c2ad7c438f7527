# libdca (DTS) with double-precision samples; users define LIBDCA_DOUBLE too,
# since dca.h picks sample_t by it. The tarball has no configure script, and
# the library's three sources read only two settings, so they are compiled
# directly rather than regenerating the autotools files.
fetch_source libdca
cat > include/config.h <<'CONFIG'
#define LIBDCA_DOUBLE 1
#define ATTRIBUTE_ALIGNED_MAX 64
CONFIG
cd libdca
static_library libdca.a "-I../include" bitstream.c parse.c downmix.c
install_c_header ../include/dca.h
