// The SSF source and splitter in the graph builder's list of the player's
// own filters.
#include "internal_filters.h"
#include "ssf_splitter.h"

namespace {

const InternalFilterRegistration kSsfFilters{
    {CLSID_SSFSourceFilter, L"CSSFSourceFilter", ConstructInternalFilter<CSSFSourceFilter>},
    {CLSID_SSFSplitterFilter, L"CSSFSplitterFilter", ConstructInternalFilter<CSSFSplitterFilter>},
};

}  // namespace
