// Stand-ins of the RealVideo and RealAudio decoders, until they are built
// and register their own classes in their place: the graph builder finds
// them by class id, and their construction fails with E_NOTIMPL, so
// connection goes on with the next candidate.
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

using CRealVideoDecoderStandIn = CFilterStandIn<&InternalClsid::RealVideoDecoder>;
using CRealAudioDecoderStandIn = CFilterStandIn<&InternalClsid::RealAudioDecoder>;

const InternalFilterRegistration kStandIns{
    {InternalClsid::RealVideoDecoder, L"CRealVideoDecoderStandIn", ConstructInternalFilter<CRealVideoDecoderStandIn>},
    {InternalClsid::RealAudioDecoder, L"CRealAudioDecoderStandIn", ConstructInternalFilter<CRealAudioDecoderStandIn>},
};

}  // namespace
