// Stand-ins of the MP4 splitter, until that library is built and
// registers its own classes in their place: the graph builder finds them
// by class id, and their construction fails with E_NOTIMPL, so source
// choice and connection go on with the next candidate.
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

using CMP4SourceFilterStandIn = CFilterStandIn<&InternalClsid::MP4Source>;
using CMP4SplitterFilterStandIn = CFilterStandIn<&InternalClsid::MP4Splitter>;

const InternalFilterRegistration kStandIns{
    {InternalClsid::MP4Source, L"CMP4SourceFilterStandIn", ConstructInternalFilter<CMP4SourceFilterStandIn>},
    {InternalClsid::MP4Splitter, L"CMP4SplitterFilterStandIn", ConstructInternalFilter<CMP4SplitterFilterStandIn>},
};

}  // namespace
