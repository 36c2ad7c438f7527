// The image library's public header: the image object, the format table, the
// codec and filter bases, the depth filters and the codecs of this folder.
#pragma once

#include "imaging/image_format.h"
#include "imaging/colors.h"
#include "imaging/image.h"
#include "imaging/codec.h"
#include "imaging/depth_filters.h"
#include "imaging/bmp_codec.h"
#include "imaging/ico_decoder.h"
#include "imaging/gif_codec.h"
#include "imaging/mng_decoder.h"
#include "imaging/psd_codec.h"
#include "imaging/psp_decoder.h"
#include "imaging/tga_decoder.h"
#include "imaging/pcx_decoder.h"
#include "imaging/sun_codec.h"
#include "imaging/wbmp_codec.h"
#include "imaging/pcd_decoder.h"
#include "imaging/metafile_decoder.h"
// Codecs over the codec libraries.
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_transform.h"
#include "imaging/png_codec.h"
#include "imaging/tiff_codec.h"
#include "imaging/j2k_codec.h"
#include "imaging/jbig_codec.h"
// End of the codecs over the codec libraries.
