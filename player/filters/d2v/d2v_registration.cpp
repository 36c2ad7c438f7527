// The D2V source in the graph builder's list of the player's own filters.
#include "d2v_source.h"
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

const InternalFilterRegistration kD2VFilters{
    {InternalClsid::D2VSource, L"CD2VSource", ConstructInternalFilter<CD2VSource>},
};

}  // namespace
