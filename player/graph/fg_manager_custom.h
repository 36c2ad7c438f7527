// CFGManagerCustom: the graph builder with the player's own table of
// filters. Its sources are tried before the registered ones for the files
// and addresses they recognise; its splitters and decoders sit above every
// registered merit (a few at the lowest usable merit, behind registered
// filters for their types); a handful of registered filters are blocked
// from every connection. AddFilter adjusts two kinds of filter as they join.
// Never created by itself: the player and DVD builders derive from it.
#pragma once

#include "fg_manager.h"

// Bit 48: above every merit a registered filter can have.
constexpr UINT64 FILTER_MERIT_ABOVE_DIRECTSHOW = 0x0001000000000000ull;

class CFGManagerCustom : public CFGManager {
 public:
  // The option words come from the application's settings (every source,
  // every transform but bit 0); the table is the one built for them.
  CFGManagerCustom(LPCTSTR name, LPUNKNOWN owner, UINT sourceOptions, UINT transformOptions);
  ~CFGManagerCustom() override;

  STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override;
};

// Whether the registered filter of the version-tested class is old enough
// to be blocked: its InprocServer32 path (a string of at most 255
// characters, empty allowed) names a file below version 1.0.3.0, or one
// without a readable version. False when the key or value is missing or of
// another type or size.
bool RegisteredVersionIsBlocked();
