// The audio decoder in the graph builder's list of the player's own filters.
#include "internal_filter_ids.h"
#include "internal_filters.h"
#include "mpadec_filter.h"

namespace {

const InternalFilterRegistration kMpaDecFilters{
    {InternalClsid::MpaDecFilter, L"CMpaDecFilter", ConstructInternalFilter<CMpaDecFilter>},
};

}  // namespace
