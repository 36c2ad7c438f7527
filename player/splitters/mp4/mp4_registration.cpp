// The MP4 source and splitter in the graph builder's list of the player's
// own filters.
#include "internal_filter_ids.h"
#include "internal_filters.h"
#include "mp4_splitter.h"

namespace {

const InternalFilterRegistration kMp4Filters{
    {CLSID_MP4SourceFilter, L"CMP4SourceFilter", ConstructInternalFilter<CMP4SourceFilter>},
    {CLSID_MP4SplitterFilter, L"CMP4SplitterFilter", ConstructInternalFilter<CMP4SplitterFilter>},
};

}  // namespace
