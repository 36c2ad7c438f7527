// Which source filters may read a file or stream address, in the order to
// try them. Candidates come from the builder's own source descriptions
// (matched by protocol, check bytes, extension, or taking anything) and
// from the registry keys the system itself uses; the group of each entry
// carries the order of the ways:
//   0 ".dvr-ms" stream-buffer source; own sources listing the protocol
//   1 own sources whose check bytes match the local file
//   2 own sources listing the extension
//   3 own sources with no protocol, check bytes or extension
//   4 registry: protocol key, "Extensions" value named by the extension
//   5 registry: protocol key, "Source Filter"
//   6 the system URL reader (addresses)
//   7 registry: "Media Type\Extensions\<ext>"
//   8 registry: "Media Type" check bytes matching the local file
//   9 the system file reader
#pragma once

#include <windows.h>

#include <vector>

#include "filter_descriptions.h"

// A source filter registered under "Media Type\{major}\{subtype}" and the
// check-byte patterns of that key, in registry order.
struct RegisteredCheckBytes {
  GUID major;
  GUID sub;
  CLSID clsid;
  std::vector<CStringW> patterns;
};
std::vector<RegisteredCheckBytes> ReadRegisteredCheckBytes();

// Fills `list` (emptied first). E_POINTER for a null name; VFW_E_NOT_FOUND
// with an empty list when a local file cannot be opened. `registered` is
// what ReadRegisteredCheckBytes gave; null reads the registry now.
HRESULT CollectSourceCandidates(const std::vector<CFGFilter*>& sources, const wchar_t* name, CFGFilterList& list,
                                const std::vector<RegisteredCheckBytes>* registered = nullptr);
