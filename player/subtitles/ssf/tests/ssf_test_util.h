// Shared by the ssf tests: text encoded with a byte-order mark, parses of
// text and of fixture files, and dumps.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssf.h"
#include "support/qmtest.h"

namespace ssftest {

inline const char kFixtureLibrary[] = "player/subtitles/ssf";
inline std::wstring Fixture(const std::string& name) { return qmtest::FixturePath(kFixtureLibrary, name); }

// Collects the units an output stream writes as bytes.
class ByteOutputStream : public ssf::OutputStream {
 public:
  explicit ByteOutputStream(Encoding encoding) : OutputStream(encoding) {}
  void PutChar(wchar_t unit) override { bytes.push_back(uint8_t(unit)); }
  std::vector<uint8_t> bytes;
};

inline std::vector<uint8_t> Encode(const std::wstring& text, ssf::Stream::Encoding encoding = ssf::Stream::Utf8) {
  ByteOutputStream out(encoding);
  out.WriteString(text);
  if (text.empty()) {  // a BOM alone
    out.WriteChar(L'x');
    out.bytes.resize(encoding == ssf::Stream::Utf8 ? 3 : 2);
  }
  return out.bytes;
}

class BytesStream : public ssf::MemoryInputStream {
 public:
  explicit BytesStream(const std::vector<uint8_t>& bytes)
      : MemoryInputStream(bytes.empty() ? reinterpret_cast<const uint8_t*>("") : bytes.data(),
                          int64_t(bytes.size()), true, false) {}
};

// The message of the exception a parse of the text raises; empty when none.
inline std::wstring ParseError(const std::wstring& text) {
  ssf::SubtitleFile file;
  BytesStream s(Encode(text));
  try {
    file.Parse(s);
  } catch (const ssf::Exception& e) {
    return e.Message();
  }
  return L"";
}

inline std::wstring Dump(const ssf::NodeFactory& f) {
  ssf::WCharOutputStream out;
  f.Dump(out);
  return out.GetString();
}

inline std::wstring DumpOf(ssf::Node& node) {
  ssf::WCharOutputStream out;
  node.Dump(out, 0, false);
  return out.GetString();
}

// Parses text (UTF-8 with BOM) into the file; the exception's message when
// it fails.
inline std::wstring Parse(ssf::SubtitleFile& file, const std::wstring& text) {
  BytesStream s(Encode(text));
  try {
    file.Parse(s);
  } catch (const ssf::Exception& e) {
    return e.Message();
  }
  return L"";
}

}  // namespace ssftest
