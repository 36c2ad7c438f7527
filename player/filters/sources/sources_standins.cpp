// Stand-in of the AVI AC-3/DTS filter, until that library is built and
// registers its own classes in their place: the graph builder finds them
// by class id, and their construction fails with E_NOTIMPL, so source
// choice and connection go on with the next candidate.
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

using CAVI2AC3FilterStandIn = CFilterStandIn<&InternalClsid::AVI2AC3Filter>;

const InternalFilterRegistration kStandIns{
    {InternalClsid::AVI2AC3Filter, L"CAVI2AC3FilterStandIn", ConstructInternalFilter<CAVI2AC3FilterStandIn>},
};

}  // namespace
