// Stand-ins of the DSM splitter, until that library is built and
// registers its own classes in their place: the graph builder finds them
// by class id, and their construction fails with E_NOTIMPL, so source
// choice and connection go on with the next candidate.
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

using CDSMSourceFilterStandIn = CFilterStandIn<&InternalClsid::DSMSource>;
using CDSMSplitterFilterStandIn = CFilterStandIn<&InternalClsid::DSMSplitter>;

const InternalFilterRegistration kStandIns{
    {InternalClsid::DSMSource, L"CDSMSourceFilterStandIn", ConstructInternalFilter<CDSMSourceFilterStandIn>},
    {InternalClsid::DSMSplitter, L"CDSMSplitterFilterStandIn", ConstructInternalFilter<CDSMSplitterFilterStandIn>},
};

}  // namespace
