// The DSM source and splitter in the graph builder's list of the player's
// own filters.
#include "dsm_splitter.h"
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

const InternalFilterRegistration kDsmFilters{
    {CLSID_DSMSourceFilter, L"CDSMSourceFilter", ConstructInternalFilter<CDSMSourceFilter>},
    {CLSID_DSMSplitterFilter, L"CDSMSplitterFilter", ConstructInternalFilter<CDSMSplitterFilter>},
};

}  // namespace
