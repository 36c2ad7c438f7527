// The MPEG-2 video decoder in the graph builder's list of the player's own
// filters.
#include "internal_filter_ids.h"
#include "internal_filters.h"
#include "mpeg2dec_filter.h"

namespace {

const InternalFilterRegistration kMpeg2DecFilters{
    {InternalClsid::Mpeg2DecFilter, L"CMpeg2DecFilter", ConstructInternalFilter<CMpeg2DecFilter>},
};

}  // namespace
