# TinyXML has no build system of its own; Debian builds it with the standard
# library strings and streams (TIXML_USE_STL), and so do we: users define it too.
fetch_source tinyxml
static_library libtinyxml.a "-DTIXML_USE_STL" tinyxml.cpp tinystr.cpp tinyxmlerror.cpp tinyxmlparser.cpp
install -m644 tinyxml.h tinystr.h "$QM_PREFIX/include/"
