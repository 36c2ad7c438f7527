# Imported targets for the third-party libraries that third_party/build-deps.sh
# builds statically into ${QM_DEPS_PREFIX}. Link qm::<name>; each target
# carries the include folder, the defines its headers need and the libraries
# it needs in turn, so users list only what they call.
if(NOT QM_DEPS_PREFIX OR NOT EXISTS "${QM_DEPS_PREFIX}/.complete")
  message(FATAL_ERROR "QM_DEPS_PREFIX does not name a finished dependency prefix: '${QM_DEPS_PREFIX}'")
endif()
find_package(Threads REQUIRED)

# qm_import_library(NAME FILE [INCLUDES dir...] [DEFINES def...] [LINKS lib...] [CXX_OPTIONS opt...])
function(qm_import_library name file)
  cmake_parse_arguments(L "" "" "INCLUDES;DEFINES;LINKS;CXX_OPTIONS" ${ARGN})
  set(location "${QM_DEPS_PREFIX}/lib/${file}")
  if(NOT EXISTS "${location}")
    message(FATAL_ERROR "missing ${location}: rebuild the dependency prefix")
  endif()
  set(includes "${QM_DEPS_PREFIX}/include")
  foreach(dir IN LISTS L_INCLUDES)
    list(APPEND includes "${QM_DEPS_PREFIX}/include/${dir}")
  endforeach()
  set(options)
  foreach(opt IN LISTS L_CXX_OPTIONS)
    list(APPEND options "$<$<COMPILE_LANGUAGE:CXX>:${opt}>")
  endforeach()
  add_library(qm::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(qm::${name} PROPERTIES
    IMPORTED_LOCATION "${location}"
    IMPORTED_LINK_INTERFACE_LANGUAGES "C;CXX"
    INTERFACE_INCLUDE_DIRECTORIES "${includes}"
    INTERFACE_COMPILE_DEFINITIONS "${L_DEFINES}"
    INTERFACE_COMPILE_OPTIONS "${options}"
    INTERFACE_LINK_LIBRARIES "${L_LINKS}")
endfunction()

qm_import_library(zlib       libz.a)
qm_import_library(minizip    libminizip.a    LINKS qm::zlib)
# libjpeg-turbo with the version-7 interface: JPEG_LIB_VERSION is 70.
qm_import_library(jpeg       libjpeg.a)
# The lossless-transform helper (transupp.h) over that libjpeg.
qm_import_library(transupp   libtransupp.a   LINKS qm::jpeg)
qm_import_library(png        libpng16.a      LINKS qm::zlib)
# libtiff with zlib and JPEG compression only.
qm_import_library(tiff       libtiff.a       LINKS qm::jpeg qm::zlib)
qm_import_library(openjpeg   libopenjp2.a    INCLUDES openjpeg-2.5 DEFINES OPJ_STATIC)
qm_import_library(jbig       libjbig.a)
qm_import_library(expat      libexpat.a      DEFINES XML_STATIC)
qm_import_library(exiv2-xmp  libexiv2-xmp.a  LINKS qm::expat)
# exiv2 0.27's headers still use std::auto_ptr, deprecated in C++20.
qm_import_library(exiv2      libexiv2.a
  LINKS qm::exiv2-xmp qm::expat qm::zlib Threads::Threads psapi ws2_32 shell32
  CXX_OPTIONS -Wno-deprecated-declarations)
# Built with the standard library strings and streams, as Debian builds it.
qm_import_library(tinyxml    libtinyxml.a    DEFINES TIXML_USE_STL)
# a52.h and dca.h pick their sample type by these defines: the libraries are
# built for double samples and every user must agree.
qm_import_library(a52        liba52.a        DEFINES LIBA52_DOUBLE)
qm_import_library(dca        libdca.a        DEFINES LIBDCA_DOUBLE)
qm_import_library(mad        libmad.a)
qm_import_library(faad       libfaad.a)
qm_import_library(ogg        libogg.a)
# Tremor's headers are included as <tremor/ivorbisfile.h>.
qm_import_library(vorbisidec libvorbisidec.a LINKS qm::ogg)
# For the storage benchmark only.
qm_import_library(sqlite3    libsqlite3.a)
