# exiv2 0.27, static, with XMP (its bundled XMP toolkit becomes libexiv2-xmp.a)
# over our expat and zlib; no translations, network, BMFF, video, samples or
# command-line program.
# needs: 10-zlib 21-libpng 30-expat
fetch_source exiv2
# XML_STATIC: expat is a static library here, not the DLL its header expects.
CFLAGS="$CFLAGS -DXML_STATIC" CXXFLAGS="$CXXFLAGS -DXML_STATIC" cmake_build \
  -DEXIV2_ENABLE_XMP=ON -DEXIV2_ENABLE_PNG=ON -DEXIV2_ENABLE_NLS=OFF \
  -DEXIV2_ENABLE_WEBREADY=OFF -DEXIV2_ENABLE_CURL=OFF -DEXIV2_ENABLE_SSH=OFF \
  -DEXIV2_ENABLE_BMFF=OFF -DEXIV2_ENABLE_VIDEO=OFF -DEXIV2_BUILD_SAMPLES=OFF \
  -DEXIV2_BUILD_EXIV2_COMMAND=OFF -DEXIV2_BUILD_UNIT_TESTS=OFF -DEXIV2_BUILD_DOC=OFF \
  -DEXPAT_LIBRARY="$QM_PREFIX/lib/libexpat.a" -DEXPAT_INCLUDE_DIR="$QM_PREFIX/include"
