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

# source_versions PACKAGE: the versions of a source package that apt knows,
# newest first (madison lists them per archive, not by age).
source_versions() {
  apt-cache madison "$1" 2>/dev/null | awk -F'|' '/Sources/ {gsub(/ /,"",$2); print $2}' |
    sort -u | sort -r -V
}

# fetch_source PACKAGE: unpacks the newest version of a Debian source package
# that the main pool serves (the security pool answers 404 for some) into
# $QM_WORK/PACKAGE and changes into it.
fetch_source() {
  local pkg=$1 dir=$QM_WORK/$1
  ensure_deb_src
  mkdir -p "$dir.src" && cd "$dir.src"
  local v ok=
  for v in $(source_versions "$pkg"); do
    if apt-get source -qq "$pkg=$v" >/dev/null 2>&1; then ok=1; break; fi
  done
  [ -n "$ok" ] || { echo "cannot fetch source package $pkg" >&2; return 1; }
  local top
  top=$(find . -mindepth 1 -maxdepth 1 -type d | head -n 1)
  mv "$top" "$dir"
  cd "$dir"
}

# fetch_orig PACKAGE: unpacks only the upstream tarball of a source package
# into $QM_WORK/PACKAGE and changes into it; for packages whose Debian patch
# set the mirror does not serve.
fetch_orig() {
  local pkg=$1 dir=$QM_WORK/$1
  ensure_deb_src
  mkdir -p "$dir.src" && cd "$dir.src"
  local v
  for v in $(source_versions "$pkg"); do
    apt-get source -qq --download-only "$pkg=$v" >/dev/null 2>&1 || true
    ls ./*.orig.tar.* >/dev/null 2>&1 && break
  done
  local tarball
  tarball=$(ls ./*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1)
  [ -n "$tarball" ] || { echo "cannot fetch upstream tarball of $pkg" >&2; return 1; }
  mkdir -p "$dir"
  tar -xf "$tarball" -C "$dir" --strip-components=1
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
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
    -DZLIB_LIBRARY="$QM_PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$QM_PREFIX/include" \
    --no-warn-unused-cli "$@"
  cmake --build _build -j "$QM_JOBS"
  cmake --install _build
}

# autotools_build [configure args...]: the same for an autotools source.
autotools_build() {
  ./configure --host=$QM_TRIPLE --prefix="$QM_PREFIX" --enable-static --disable-shared \
    CPPFLAGS="-I$QM_PREFIX/include" LDFLAGS="-L$QM_PREFIX/lib" "$@"
  make -j "$QM_JOBS"
  make install
}

# static_library LIB "FLAGS" SOURCE...: for sources without a usable build
# system: compiles C and C++ files in parallel with $CFLAGS/$CXXFLAGS plus
# FLAGS and archives them as $QM_PREFIX/lib/LIB.
static_library() {
  local lib=$1 flags=$2; shift 2
  printf '%s\0' "$@" | QM_FLAGS=$flags xargs -0 -n 1 -P "$QM_JOBS" sh -c '
    case $0 in
      *.cpp|*.cc) exec $CXX $CXXFLAGS $QM_FLAGS -c "$0" -o "${0%.*}.o" ;;
      *) exec $CC $CFLAGS $QM_FLAGS -c "$0" -o "${0%.*}.o" ;;
    esac'
  local objects=() src
  for src in "$@"; do objects+=("${src%.*}.o"); done
  install -d "$QM_PREFIX/lib"
  rm -f "$QM_PREFIX/lib/$lib"
  $AR rcs "$QM_PREFIX/lib/$lib" "${objects[@]}"
}

# install_c_header HEADER [DEST_DIR]: installs a C header whose own text has
# no extern "C" block, wrapped in one so that C++ users can include it plainly.
install_c_header() {
  local header=$1 dest=${2:-$QM_PREFIX/include}
  install -d "$dest"
  { printf '#ifdef __cplusplus\nextern "C" {\n#endif\n'
    cat "$header"
    printf '#ifdef __cplusplus\n}\n#endif\n'
  } > "$dest/$(basename "$header")"
}
