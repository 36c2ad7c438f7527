# faad2's AAC decoder library (neaacdec.h). The Debian source has no generated
# configure; the library needs only the C99 headers configure would find, so
# its sources are compiled directly and the front end is left out.
fetch_source faad2
version=$(dpkg-parsechangelog -S Version | sed "s/-[^-]*$//")
cd libfaad
static_library libfaad.a "-I. -iquote ../include -DSTDC_HEADERS=1 -DHAVE_STDINT_H=1 -DHAVE_INTTYPES_H=1 \
 -DHAVE_STDLIB_H=1 -DHAVE_STRING_H=1 -DHAVE_SYS_TYPES_H=1 -DHAVE_SYS_STAT_H=1 -DHAVE_MEMCPY=1 \
 -DHAVE_STRCHR=1 -DHAVE_LRINTF=1 -DPACKAGE_VERSION=\"$version\"" \
  bits.c cfft.c decoder.c drc.c drm_dec.c error.c filtbank.c ic_predict.c is.c lt_predict.c \
  mdct.c mp4.c ms.c output.c pns.c ps_dec.c ps_syntax.c pulse.c specrec.c syntax.c tns.c hcr.c \
  huffman.c rvlc.c ssr.c ssr_fb.c ssr_ipqf.c common.c sbr_dct.c sbr_e_nf.c sbr_fbt.c sbr_hfadj.c \
  sbr_hfgen.c sbr_huff.c sbr_qmf.c sbr_syntax.c sbr_tf_grid.c sbr_dec.c
install -m644 ../include/neaacdec.h "$QM_PREFIX/include/"
