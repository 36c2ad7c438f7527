# libjpeg-turbo with the libjpeg version-7 interface (JPEG_LIB_VERSION 70) and
# its SIMD code (assembled with nasm). transupp.c, the lossless-transform
# helper that ships with the sources but not in the library, becomes
# libtransupp.a with transupp.h beside jpeglib.h.
fetch_source libjpeg-turbo
cmake_build -DWITH_JPEG7=ON -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF
# transupp.c needs the private headers and the generated jconfigint.h.
static_library libtransupp.a "-I. -I_build" transupp.c
install_c_header transupp.h
