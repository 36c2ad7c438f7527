// Stand-ins of the Ogg splitter, until that library is built and
// registers its own classes in their place: the graph builder finds them
// by class id, and their construction fails with E_NOTIMPL, so source
// choice and connection go on with the next candidate.
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

using COggSourceFilterStandIn = CFilterStandIn<&InternalClsid::OggSource>;
using COggSplitterFilterStandIn = CFilterStandIn<&InternalClsid::OggSplitter>;

const InternalFilterRegistration kStandIns{
    {InternalClsid::OggSource, L"COggSourceFilterStandIn", ConstructInternalFilter<COggSourceFilterStandIn>},
    {InternalClsid::OggSplitter, L"COggSplitterFilterStandIn", ConstructInternalFilter<COggSplitterFilterStandIn>},
};

}  // namespace
