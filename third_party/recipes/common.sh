# Shared helpers for the recipes; sourced by build-deps.sh before each recipe.
# Environment: QM_PREFIX (install prefix), QM_WORK (scratch folder).
QM_TRIPLE=x86_64-w64-mingw32
QM_JOBS=$(nproc)
export CC="ccache $QM_TRIPLE-gcc-posix" CXX="ccache $QM_TRIPLE-g++-posix"
export AR=$QM_TRIPLE-gcc-ar-posix RANLIB=$QM_TRIPLE-gcc-ranlib-posix
export CFLAGS="-O2" CXXFLAGS="-O2"
export PKG_CONFIG_LIBDIR=$QM_PREFIX/lib/pkgconfig
export PKG_CONFIG_PATH=

ensure_deb_src() {
  if ! grep -rqsE '^(Types: .*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
      grep -q 'debian' "$f" || continue
      sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    done
    apt-get update -qq
  fi
}

# fetch_source PACKAGE: unpacks the newest version of a Debian source package
# that the main pool serves (the security pool answers 404 for some) into
# $QM_WORK/PACKAGE and changes into it.
fetch_source() {
  local pkg=$1 dir=$QM_WORK/$1
  ensure_deb_src
  mkdir -p "$dir.src" && cd "$dir.src"
  local v ok=
  for v in $(apt-cache madison "$pkg" 2>/dev/null | awk -F'|' '/Sources/ {gsub(/ /,"",$2); print $2}'); do
    if apt-get source -qq "$pkg=$v" >/dev/null 2>&1; then ok=1; break; fi
  done
  [ -n "$ok" ] || { echo "cannot fetch source package $pkg" >&2; return 1; }
  local top
  top=$(find . -mindepth 1 -maxdepth 1 -type d | head -n 1)
  mv "$top" "$dir"
  cd "$dir"
}

# cmake_build [cmake args...]: configures the current source for the cross
# toolchain, builds and installs it into the prefix.
cmake_build() {
  cmake -S . -B _build -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$QM_RECIPES/../../cmake/mingw-w64-x86_64.cmake" \
    -DQM_DEPS_PREFIX="$QM_PREFIX" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$QM_PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@"
  cmake --build _build -j "$QM_JOBS"
  cmake --install _build
}

# autotools_build [configure args...]: the same for an autotools source.
autotools_build() {
  ./configure --host=$QM_TRIPLE --prefix="$QM_PREFIX" --enable-static --disable-shared "$@"
  make -j "$QM_JOBS"
  make install
}
