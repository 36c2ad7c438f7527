// The Ogg source and splitter in the graph builder's list of the player's
// own filters.
#include "internal_filter_ids.h"
#include "internal_filters.h"
#include "ogg_splitter.h"

namespace {

const InternalFilterRegistration kOggFilters{
    {CLSID_OggSource, L"COggSourceFilter", ConstructInternalFilter<COggSourceFilter>},
    {CLSID_OggSplitter, L"COggSplitterFilter", ConstructInternalFilter<COggSplitterFilter>},
};

}  // namespace
