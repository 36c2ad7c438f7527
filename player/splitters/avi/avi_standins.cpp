// Stand-ins of the AVI splitter, until that library is built and
// registers its own classes in their place: the graph builder finds them
// by class id, and their construction fails with E_NOTIMPL, so source
// choice and connection go on with the next candidate.
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

using CAviSourceFilterStandIn = CFilterStandIn<&InternalClsid::AviSource>;
using CAviSplitterFilterStandIn = CFilterStandIn<&InternalClsid::AviSplitter>;

const InternalFilterRegistration kStandIns{
    {InternalClsid::AviSource, L"CAviSourceFilterStandIn", ConstructInternalFilter<CAviSourceFilterStandIn>},
    {InternalClsid::AviSplitter, L"CAviSplitterFilterStandIn", ConstructInternalFilter<CAviSplitterFilterStandIn>},
};

}  // namespace
