// The MPEG and MPEG audio sources and splitters in the graph builder's list
// of the player's own filters.
#include "internal_filter_ids.h"
#include "internal_filters.h"
#include "mpa_splitter.h"
#include "mpeg_splitter.h"

namespace {

const InternalFilterRegistration kMpegFilters{
    {InternalClsid::MpegSource, L"CMpegSourceFilter", ConstructInternalFilter<CMpegSourceFilter>},
    {InternalClsid::MpegSplitter, L"CMpegSplitterFilter", ConstructInternalFilter<CMpegSplitterFilter>},
    {InternalClsid::MpaSource, L"CMpaSourceFilter", ConstructInternalFilter<CMpaSourceFilter>},
    {InternalClsid::MpaSplitter, L"CMpaSplitterFilter", ConstructInternalFilter<CMpaSplitterFilter>},
};

}  // namespace
