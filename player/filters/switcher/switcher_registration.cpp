// The audio switcher in the graph builder's list of the player's own filters.
#include "audio_switcher.h"
#include "internal_filters.h"

namespace {

const InternalFilterRegistration kSwitcherFilters{
    {CLSID_AudioSwitcher, L"CAudioSwitcherFilter", ConstructInternalFilter<CAudioSwitcherFilter>},
};

}  // namespace
