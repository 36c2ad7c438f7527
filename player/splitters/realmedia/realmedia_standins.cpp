// Stand-in of the RealVideo decoder, until it is built and registers its
// own class in its place: the graph builder finds
// it by class id, and its construction fails with E_NOTIMPL, so
// connection goes on with the next candidate.
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

using CRealVideoDecoderStandIn = CFilterStandIn<&InternalClsid::RealVideoDecoder>;

const InternalFilterRegistration kStandIns{
    {InternalClsid::RealVideoDecoder, L"CRealVideoDecoderStandIn", ConstructInternalFilter<CRealVideoDecoderStandIn>},
};

}  // namespace
