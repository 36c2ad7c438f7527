// Shared by the DSM splitter tests: the splitter on the test's thread over
// bytes in memory, and the streams of a written file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsm_splitter.h"
#include "dsm_writer.h"
#include "player/framework/tests/memory_reader.h"
#include "support/qmtest.h"

namespace dsmtest {

inline const char kFixtureLibrary[] = "player/splitters/dsm";
inline std::wstring Fixture(const std::string& name) { return qmtest::FixturePath(kFixtureLibrary, name); }

class OpenDsm : public CDSMSplitterFilter {
 public:
  OpenDsm() : CDSMSplitterFilter(nullptr, &hr_) {}
  using CDSMSplitterFilter::CreateOutputPins;
  using CDSMSplitterFilter::InitDemux;
  using CDSMSplitterFilter::RunDemuxLoop;
  using CDSMSplitterFilter::SeekDemux;
  size_t PinCount() const { return m_pOutputs.size(); }
  // Pin names in pin order, with their stream ids.
  std::vector<std::pair<DWORD, std::wstring>> Pins() {
    std::vector<std::pair<DWORD, std::wstring>> out;
    for (auto& pin : m_pOutputs) out.emplace_back(FindOutputPinId(pin.get()), std::wstring(pin->Name()));
    return out;
  }
  std::wstring Property(const wchar_t* key, DWORD pin = DWORD(-1)) {
    BSTR value = nullptr;
    HRESULT hr = pin == DWORD(-1) ? GetProperty(key, &value) : FindOutputPin(pin)->GetProperty(key, &value);
    if (FAILED(hr) || !value) return L"<none>";
    std::wstring out(value);
    SysFreeString(value);
    return out;
  }
  size_t FontsInstalled() { return FontInstaller().FontFiles().size() + FontInstaller().MemoryFontCount(); }
  CDSMSplitterFile* Reader() { return m_pFile.get(); }

 private:
  HRESULT hr_ = S_OK;
};

}  // namespace dsmtest
