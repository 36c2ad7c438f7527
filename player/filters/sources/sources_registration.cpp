// The small sources built so far in the graph builder's list of the
// player's own filters (the rest are still stand-ins).
#include "internal_filter_ids.h"
#include "internal_filters.h"
#include "cdda_reader.h"
#include "cdxa_reader.h"
#include "dtsac3_source.h"
#include "flic_source.h"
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
};

}  // namespace
