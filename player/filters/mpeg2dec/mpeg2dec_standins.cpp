// Stand-ins of the MPEG-2 video decoder, until that library is built and
// registers its own classes in their place: the graph builder finds them
// by class id, and their construction fails with E_NOTIMPL, so source
// choice and connection go on with the next candidate.
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

using CMpeg2DecFilterStandIn = CFilterStandIn<&InternalClsid::Mpeg2DecFilter>;

const InternalFilterRegistration kStandIns{
    {InternalClsid::Mpeg2DecFilter, L"CMpeg2DecFilterStandIn", ConstructInternalFilter<CMpeg2DecFilterStandIn>},
};

}  // namespace
