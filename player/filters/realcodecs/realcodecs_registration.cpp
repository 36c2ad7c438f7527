// The RealVideo and RealAudio decoders in the graph builder's list of the player's own
// filters.
#include "internal_filter_ids.h"
#include "internal_filters.h"
#include "real_audio_decoder.h"
#include "real_video_decoder.h"

namespace {

const InternalFilterRegistration kRealCodecs{
    {CLSID_RealVideoDecoder, L"CRealVideoDecoder", ConstructInternalFilter<CRealVideoDecoder>},
    {CLSID_RealAudioDecoder, L"CRealAudioDecoder", ConstructInternalFilter<CRealAudioDecoder>},
};

}  // namespace
