// Stand-ins of the RoQ splitter and its video and audio decoders, until that library is built and
// registers its own classes in their place: the graph builder finds them
// by class id, and their construction fails with E_NOTIMPL, so source
// choice and connection go on with the next candidate.
#include "internal_filter_ids.h"
#include "internal_filters.h"

namespace {

using CRoQSourceFilterStandIn = CFilterStandIn<&InternalClsid::RoQSource>;
using CRoQSplitterFilterStandIn = CFilterStandIn<&InternalClsid::RoQSplitter>;
using CRoQVideoDecoderStandIn = CFilterStandIn<&InternalClsid::RoQVideoDecoder>;
using CRoQAudioDecoderStandIn = CFilterStandIn<&InternalClsid::RoQAudioDecoder>;

const InternalFilterRegistration kStandIns{
    {InternalClsid::RoQSource, L"CRoQSourceFilterStandIn", ConstructInternalFilter<CRoQSourceFilterStandIn>},
    {InternalClsid::RoQSplitter, L"CRoQSplitterFilterStandIn", ConstructInternalFilter<CRoQSplitterFilterStandIn>},
    {InternalClsid::RoQVideoDecoder, L"CRoQVideoDecoderStandIn", ConstructInternalFilter<CRoQVideoDecoderStandIn>},
    {InternalClsid::RoQAudioDecoder, L"CRoQAudioDecoderStandIn", ConstructInternalFilter<CRoQAudioDecoderStandIn>},
};

}  // namespace
