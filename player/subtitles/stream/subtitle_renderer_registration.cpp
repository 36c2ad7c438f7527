// The text subtitle renderer in the graph builder's list of the player's own
// filters.
#include "internal_filter_ids.h"
#include "internal_filters.h"
#include "subtitle_renderer.h"

namespace {

const InternalFilterRegistration kSubtitleRenderer{
    {InternalClsid::SubtitleRenderer, L"CSubtitleRendererFilter", ConstructInternalFilter<CSubtitleRendererFilter>},
};

}  // namespace
