#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, once per machine.
# A stamp keyed by the package list makes later runs free.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
packages=(
  # cross toolchain and build tools
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  # the IDL files widl imports for the shell extension's type library
  libwine-dev
  cmake ninja-build ccache nasm make pkg-config autoconf automake libtool dpkg-dev
  # host compiler and tclsh that generate SQLite's single-file source
  gcc tcl
  # runtime for programs and tests
  wine64 xvfb xauth x11-utils xdotool
  # the GStreamer elements behind Wine's registered splitters (libwine recommends it)
  gstreamer1.0-plugins-good
  # independent tools that make and check test fixtures
  imagemagick netpbm libimage-exiftool-perl libjpeg-turbo-progs libtiff-tools
  libopenjp2-tools jbigkit-bin pngcheck python3-pil
  xorriso genisoimage udftools p7zip-full mtools fdisk libarchive-tools
  isolinux lsdvd dvdauthor ffmpeg libvips-tools sox mkvtoolnix tstools python3-mutagen atomicparsley
  vorbis-tools oggz-tools ogmtools
  # other programs' muxers for the splitters' fixtures (GStreamer's command
  # line with its muxers and encoders, mjpegtools)
  gstreamer1.0-tools gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly mjpegtools
  fonts-dejavu-core fonts-wine jpeginfo exiv2 zip
  # shortcuts read back independently of the shell link object
  liblnk-utils
  # printed pages rendered back to pixels (PostScript from the file printer)
  ghostscript poppler-utils
  # the trash peer of the file-commands benchmark
  trash-cli
  # the end-to-end tests read menus, buttons and the properties pane off the screen
  tesseract-ocr tesseract-ocr-eng
  # real pictures for the image library's corpus test (imaging/tests/make-corpus.sh)
  gl-117-data docbook-xsl tango-icon-theme libtk8.6 mkdocs
  # real Paint Shop Pro files (imaging/tests/make-fixtures.sh); ICO, BMP V5,
  # PSD and PCX files for the corpus
  gav-themes qutemol libpython3.11-testsuite davegnukem-datasrc supertransball2-data heroes-data
)
stamp_dir=${QM_CACHE:-$HOME/.cache/quillmarten}
mkdir -p "$stamp_dir"
key=$(printf '%s\n' "${packages[@]}" | sha256sum | cut -c1-16)
stamp=$stamp_dir/packages-$key
if [ -f "$stamp" ]; then exit 0; fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=(); [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
touch "$stamp"
