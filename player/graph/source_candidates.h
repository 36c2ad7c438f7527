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

#include <map>
#include <memory>
#include <string>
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

// What a graph builder has read of the registry's source registrations:
// the check-byte table, the "Media Type\Extensions" keys and registry
// descriptions by class id. A builder reads each once instead of once for
// every file it is asked about.
class SourceRegistryCache {
 public:
  const std::vector<RegisteredCheckBytes>& CheckBytes();
  // A new registry description of the class, read on first use.
  CFGFilterRegistry* Describe(const CLSID& clsid);
  struct ExtensionEntry {
    bool present = false;
    CLSID clsid = GUID_NULL;
    GUID major = GUID_NULL;
    GUID sub = GUID_NULL;
  };
  const ExtensionEntry& Extension(const CStringW& ext);

 private:
  bool m_checkBytesRead = false;
  std::vector<RegisteredCheckBytes> m_checkBytes;
  std::map<std::wstring, std::unique_ptr<CFGFilterRegistry>> m_descriptions;
  std::map<std::wstring, ExtensionEntry> m_extensions;
};

// Fills `list` (emptied first). E_POINTER for a null name; VFW_E_NOT_FOUND
// with an empty list when a local file cannot be opened. Without a cache
// the registry is read now.
HRESULT CollectSourceCandidates(const std::vector<CFGFilter*>& sources, const wchar_t* name, CFGFilterList& list,
                                SourceRegistryCache* cache = nullptr);
