// Stand-ins of the D2V project source, until that library is built and
// registers its own classes in their place: the graph builder finds them
// by class id, and their construction fails with E_NOTIMPL, so source
// choice and connection go on with the next candidate.
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

using CD2VSourceStandIn = CFilterStandIn<&InternalClsid::D2VSource>;

const InternalFilterRegistration kStandIns{
    {InternalClsid::D2VSource, L"CD2VSourceStandIn", ConstructInternalFilter<CD2VSourceStandIn>},
};

}  // namespace
