// The RealAudio decoder in the graph builder's list of the player's own
// filters.
#include "internal_filter_ids.h"
#include "internal_filters.h"
#include "real_audio_decoder.h"

namespace {

const InternalFilterRegistration kRealCodecs{
    {CLSID_RealAudioDecoder, L"CRealAudioDecoder", ConstructInternalFilter<CRealAudioDecoder>},
};

}  // namespace
