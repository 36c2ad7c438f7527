// The Matroska source and splitter in the graph builder's list of the
// player's own filters.
#include "internal_filter_ids.h"
#include "internal_filters.h"
#include "matroska_splitter.h"

namespace {

const InternalFilterRegistration kMatroskaFilters{
    {CLSID_MatroskaSource, L"CMatroskaSourceFilter", ConstructInternalFilter<CMatroskaSourceFilter>},
    {CLSID_MatroskaSplitter, L"CMatroskaSplitterFilter", ConstructInternalFilter<CMatroskaSplitterFilter>},
};

}  // namespace
