// The RealMedia source and splitter in the graph builder's list of the
// player's own filters.
#include "internal_filter_ids.h"
#include "internal_filters.h"
#include "rm_splitter.h"

namespace {

const InternalFilterRegistration kRealMediaFilters{
    {CLSID_RealMediaSource, L"CRealMediaSourceFilter", ConstructInternalFilter<CRealMediaSourceFilter>},
    {CLSID_RealMediaSplitter, L"CRealMediaSplitterFilter", ConstructInternalFilter<CRealMediaSplitterFilter>},
};

}  // namespace
