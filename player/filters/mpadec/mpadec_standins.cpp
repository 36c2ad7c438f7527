// Stand-ins of the audio decoder, until that library is built and
// registers its own classes in their place: the graph builder finds them
// by class id, and their construction fails with E_NOTIMPL, so source
// choice and connection go on with the next candidate.
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

using CMpaDecFilterStandIn = CFilterStandIn<&InternalClsid::MpaDecFilter>;

const InternalFilterRegistration kStandIns{
    {InternalClsid::MpaDecFilter, L"CMpaDecFilterStandIn", ConstructInternalFilter<CMpaDecFilterStandIn>},
};

}  // namespace
