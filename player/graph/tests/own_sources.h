// Own sources with the check bytes and extensions a player's table gives
// them, for the graph builder's media-file test and its benchmark.
#pragma once

#include <memory>
#include <vector>

#include "fg_manager.h"

struct OwnSource {
  const wchar_t* name;
  std::vector<const wchar_t*> checks;
  const wchar_t* extension;
};
inline const OwnSource kOwnSources[] = {
    {L"avi", {L"0,4,,52494646,8,4,,41564920"}, L".avi"},
    {L"mkv", {L"0,4,,1A45DFA3"}, L".mkv"},
    {L"mp4", {L"4,4,,66747970", L"4,4,,6d6f6f76"}, L".mp4"},
    {L"ts", {L"0,1,,47,188,1,,47,376,1,,47"}, L".ts"},
    {L"ogg", {L"0,4,,4F676753"}, L".ogg"},
    {L"flv", {L"0,4,,464C5601"}, L".flv"},
    {L"mp3", {L"0,3,,494433", L"0,2,FFE0,FFE0"}, L".mp3"},
};

class NamedSource : public CFGFilter {
 public:
  explicit NamedSource(const OwnSource& s) : CFGFilter(GUID_NULL, s.name, FILTER_MERIT_USABLE) {
    for (const wchar_t* c : s.checks) m_checkBytes.AddTail(c);
    m_extensions.AddTail(s.extension);
  }
  HRESULT CreateFilter(IBaseFilter**, CAtlList<CComPtr<IUnknown>>&) override { return E_NOTIMPL; }
};

// A builder whose own sources are the table above.
class OwnSourcesBuilder : public CFGManager {
 public:
  explicit OwnSourcesBuilder(const wchar_t* name) : CFGManager(name, nullptr) {
    for (const OwnSource& s : kOwnSources) m_source.push_back(std::make_unique<NamedSource>(s));
  }
};
