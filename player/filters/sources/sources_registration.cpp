// The small sources, the AVI to AC-3/DTS filter and the subtitle source in
// the graph builder's list of the player's own filters.
#include "internal_filter_ids.h"
#include "internal_filters.h"
#include "avi2ac3_filter.h"
#include "cdda_reader.h"
#include "cdxa_reader.h"
#include "dtsac3_source.h"
#include "flic_source.h"
#include "subtitle_source.h"
#include "udp_reader.h"
#include "vts_reader.h"

namespace {

const InternalFilterRegistration kSources{
    {CLSID_UDPReader, L"CUDPReader", ConstructInternalFilter<CUDPReader>},
    {CLSID_CDDAReader, L"CCDDAReader", ConstructInternalFilter<CCDDAReader>},
    {CLSID_CDXAReader, L"CCDXAReader", ConstructInternalFilter<CCDXAReader>},
    {CLSID_VTSReader, L"CVTSReader", ConstructInternalFilter<CVTSReader>},
    {CLSID_FLICSource, L"CFLICSource", ConstructInternalFilter<CFLICSource>},
    {CLSID_DTSAC3Source, L"CDTSAC3Source", ConstructInternalFilter<CDTSAC3Source>},
    {CLSID_AVI2AC3Filter, L"CAVI2AC3Filter", ConstructInternalFilter<CAVI2AC3Filter>},
    {CLSID_SubtitleSourceASS, L"CSubtitleSourceASS", ConstructInternalFilter<CSubtitleSourceASS>},
};

}  // namespace
