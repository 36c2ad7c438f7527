// The RoQ source, splitter and decoders in the graph builder's list of the
// player's own filters.
#include "internal_filter_ids.h"
#include "internal_filters.h"
#include "roq_decoders.h"
#include "roq_splitter.h"

namespace {

const InternalFilterRegistration kRoQFilters{
    {CLSID_RoQSource, L"CRoQSourceFilter", ConstructInternalFilter<CRoQSourceFilter>},
    {CLSID_RoQSplitter, L"CRoQSplitterFilter", ConstructInternalFilter<CRoQSplitterFilter>},
    {CLSID_RoQVideoDecoder, L"CRoQVideoDecoder", ConstructInternalFilter<CRoQVideoDecoder>},
    {CLSID_RoQAudioDecoder, L"CRoQAudioDecoder", ConstructInternalFilter<CRoQAudioDecoder>},
};

}  // namespace
