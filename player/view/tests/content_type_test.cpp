// The content-type check: extensions of playlist files, and the first bytes
// of RealAudio and uncompressed Flash files, which win over the extension.
#include "player/view/content_type.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/qmtest.h"

namespace {

TEST(ContentTypeTest, ByExtensionAndFirstBytes) {
  qmtest::TempDir dir;
  struct Case {
    const wchar_t* name;
    const char* bytes;  // null: the file does not exist
    size_t length;
    const wchar_t* type;
  };
  const Case cases[] = {
      {L"song.mp3", ".ra\xFD\x00\x01", 6, L"audio/x-pn-realaudio"},
      {L"clip.avi", ".ra\xFD", 4, L"audio/x-pn-realaudio"},
      {L"list.asx", "FWS\x09rest", 8, L"application/x-shockwave-flash"},
      {L"list.asx", "<asx version", 12, L"video/x-ms-asf"},
      {L"short.mp3", ".ra", 3, L""},         // the byte test needs four bytes
      {L"short.pls", ".ra", 3, L"audio/x-scpls"},
      {L"movie.qtl", nullptr, 0, L"application/x-quicktimeplayer"},
      {L"LIST.M3U", "#EXTM3U\n", 8, L"audio/x-mpegurl"},
      {L"list.m3u8", "#EXTM3U\n", 8, L""},
      {L"mine.WQKPL", "x", 1, L"application/x-wqk-playlist"},
      {L"compressed.swf", "CWS\x09", 4, L""},  // only the uncompressed signature is known
      {L"late.mp3", "x.ra.ra.ra", 10, L""},    // the signature must start the file
      {L"empty.asx", "", 0, L"video/x-ms-asf"},
  };
  for (const Case& c : cases) {
    std::wstring path = dir.path() + L"\\" + c.name;
    SCOPED_TRACE(testing::Message() << std::string(path.begin(), path.end()));
    if (c.bytes) {
      std::ofstream(std::filesystem::path(path), std::ios::binary).write(c.bytes, static_cast<std::streamsize>(c.length));
    }
    EXPECT_EQ(ContentTypeOfFile(path), c.type);
  }
}

TEST(ContentTypeTest, ReadsOnlyTheHeadOfALargeFileAndNeedsNoFile) {
  EXPECT_EQ(ContentTypeOfFile(L""), L"");
  EXPECT_EQ(ContentTypeOfFile(L"http://host/list.pls"), L"audio/x-scpls");
  EXPECT_EQ(ContentTypeOfFile(L"C:\\no such folder\\clip.ra"), L"");
  qmtest::TempDir dir;
  std::wstring path = dir.path() + L"\\big.bin";
  std::string bytes(1 << 20, '\0');
  bytes.replace(0, 4, "FWS\x01");
  std::ofstream(std::filesystem::path(path), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(ContentTypeOfFile(path), L"application/x-shockwave-flash");
}

}  // namespace
