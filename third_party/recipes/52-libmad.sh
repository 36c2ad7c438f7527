# libmad (MPEG audio), with the exact 64-bit fixed-point multiply (FPM_64BIT)
# that Debian uses on amd64. Built from the upstream tarball: the mirror does
# not serve Debian's patch set for it. Its 2004 configure script would only
# produce a config.h, so the sources are compiled directly; mad.h is the
# pre-generated public header with its FPM choice made to match.
fetch_orig libmad
cat > config.h <<'CONFIG'
#define HAVE_ASSERT_H 1
#define HAVE_LIMITS_H 1
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
CONFIG
sed -i 's/^# define FPM_INTEL$/# define FPM_64BIT/' mad.h
grep -q '^# define FPM_64BIT$' mad.h
static_library libmad.a "-DHAVE_CONFIG_H -DFPM_64BIT -DNDEBUG -I." \
  version.c fixed.c bit.c timer.c stream.c frame.c synth.c decoder.c layer12.c layer3.c huffman.c
install -m644 mad.h "$QM_PREFIX/include/"
