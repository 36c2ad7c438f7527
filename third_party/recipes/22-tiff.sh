# libtiff with zlib and JPEG compression only; every other codec, the tools,
# tests, docs and the C++ stream interface are off.
# needs: 10-zlib 20-libjpeg-turbo
fetch_source tiff
cmake_build -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
  -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF -Dpixarlog=OFF \
  -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF \
  -DJPEG_LIBRARY="$QM_PREFIX/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$QM_PREFIX/include"
