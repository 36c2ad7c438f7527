// The AVI source and splitter in the graph builder's list of the player's
// own filters.
#include "avi_splitter.h"
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

const InternalFilterRegistration kAviFilters{
    {CLSID_AviSourceFilter, L"CAviSourceFilter", ConstructInternalFilter<CAviSourceFilter>},
    {CLSID_AviSplitterFilter, L"CAviSplitterFilter", ConstructInternalFilter<CAviSplitterFilter>},
};

}  // namespace
