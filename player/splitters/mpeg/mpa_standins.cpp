// Stand-ins of the MPEG audio splitter, until that library is built and
// registers its own classes in their place: the graph builder finds them
// by class id, and their construction fails with E_NOTIMPL, so source
// choice and connection go on with the next candidate.
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

using CMpaSourceFilterStandIn = CFilterStandIn<&InternalClsid::MpaSource>;
using CMpaSplitterFilterStandIn = CFilterStandIn<&InternalClsid::MpaSplitter>;

const InternalFilterRegistration kStandIns{
    {InternalClsid::MpaSource, L"CMpaSourceFilterStandIn", ConstructInternalFilter<CMpaSourceFilterStandIn>},
    {InternalClsid::MpaSplitter, L"CMpaSplitterFilterStandIn", ConstructInternalFilter<CMpaSplitterFilterStandIn>},
};

}  // namespace
