# OpenJPEG 2, the static library only. Users define OPJ_STATIC, or the header
# declares every function as imported from a DLL.
# needs: 10-zlib 21-libpng 22-tiff
fetch_source openjpeg2
cmake_build -DBUILD_STATIC_LIBS=ON -DBUILD_CODEC=OFF -DBUILD_TESTING=OFF \
  -DBUILD_DOC=OFF -DBUILD_PKGCONFIG_FILES=ON
