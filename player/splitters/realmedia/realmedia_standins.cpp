// Stand-ins of the RealMedia splitter and the RealVideo and RealAudio decoders, until that library is built and
// registers its own classes in their place: the graph builder finds them
// by class id, and their construction fails with E_NOTIMPL, so source
// choice and connection go on with the next candidate.
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

using CRealMediaSourceFilterStandIn = CFilterStandIn<&InternalClsid::RealMediaSource>;
using CRealMediaSplitterFilterStandIn = CFilterStandIn<&InternalClsid::RealMediaSplitter>;
using CRealVideoDecoderStandIn = CFilterStandIn<&InternalClsid::RealVideoDecoder>;
using CRealAudioDecoderStandIn = CFilterStandIn<&InternalClsid::RealAudioDecoder>;

const InternalFilterRegistration kStandIns{
    {InternalClsid::RealMediaSource, L"CRealMediaSourceFilterStandIn", ConstructInternalFilter<CRealMediaSourceFilterStandIn>},
    {InternalClsid::RealMediaSplitter, L"CRealMediaSplitterFilterStandIn", ConstructInternalFilter<CRealMediaSplitterFilterStandIn>},
    {InternalClsid::RealVideoDecoder, L"CRealVideoDecoderStandIn", ConstructInternalFilter<CRealVideoDecoderStandIn>},
    {InternalClsid::RealAudioDecoder, L"CRealAudioDecoderStandIn", ConstructInternalFilter<CRealAudioDecoderStandIn>},
};

}  // namespace
