// The FLV source and splitter in the graph builder's list of the player's
// own filters; the FLV video decoder is a stand-in until it is built: its
// construction fails with E_NOTIMPL, so connection goes on with the next
// candidate.
#include "flv_splitter.h"
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

using CFLVVideoDecoderStandIn = CFilterStandIn<&InternalClsid::FLVVideoDecoder>;

const InternalFilterRegistration kFlvFilters{
    {CLSID_FLVSourceFilter, L"CFLVSourceFilter", ConstructInternalFilter<CFLVSourceFilter>},
    {CLSID_FLVSplitterFilter, L"CFLVSplitterFilter", ConstructInternalFilter<CFLVSplitterFilter>},
    {InternalClsid::FLVVideoDecoder, L"CFLVVideoDecoderStandIn", ConstructInternalFilter<CFLVVideoDecoderStandIn>},
};

}  // namespace
