# jbigkit's JBIG1 library (jbig.h), built from its sources: its makefile is
# for the host compiler. The installed headers carry an extern "C" block.
fetch_source jbigkit
cd libjbig
static_library libjbig.a "" jbig.c jbig_ar.c
install_c_header jbig.h
install_c_header jbig_ar.h
