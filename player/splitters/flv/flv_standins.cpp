// Stand-ins of the FLV splitter and FLV video decoder, until that library is built and
// registers its own classes in their place: the graph builder finds them
// by class id, and their construction fails with E_NOTIMPL, so source
// choice and connection go on with the next candidate.
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

using CFLVSourceFilterStandIn = CFilterStandIn<&InternalClsid::FLVSource>;
using CFLVSplitterFilterStandIn = CFilterStandIn<&InternalClsid::FLVSplitter>;
using CFLVVideoDecoderStandIn = CFilterStandIn<&InternalClsid::FLVVideoDecoder>;

const InternalFilterRegistration kStandIns{
    {InternalClsid::FLVSource, L"CFLVSourceFilterStandIn", ConstructInternalFilter<CFLVSourceFilterStandIn>},
    {InternalClsid::FLVSplitter, L"CFLVSplitterFilterStandIn", ConstructInternalFilter<CFLVSplitterFilterStandIn>},
    {InternalClsid::FLVVideoDecoder, L"CFLVVideoDecoderStandIn", ConstructInternalFilter<CFLVVideoDecoderStandIn>},
};

}  // namespace
