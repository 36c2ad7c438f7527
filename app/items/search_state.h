// Whether a search is filling the search-results list: the browser, which
// owns the find dialog, tells the application core through this source.
// Results are not reloaded while a search adds to them.
#pragma once

using SearchRunningSource = bool (*)(void* owner);
// `owner` is handed back to the source; null source: no search runs.
void SetSearchRunningSource(SearchRunningSource source, void* owner);
