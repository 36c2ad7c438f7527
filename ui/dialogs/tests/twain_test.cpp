// The TWAIN client against the test source manager (platform/twain_double,
// TWAINDSM.DLL beside this program): the calls it makes in order, the
// images handed over, and the ends of a scan.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/qmtest.h"
#include "ui/dialogs/twain_client.h"

namespace {

std::vector<int> g_images;  // the number each delivered image carries

void Collect(HANDLE image, TW_IMAGEINFO* info) {
  auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(image));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(info->ImageWidth, 4);
  g_images.push_back(reinterpret_cast<const BYTE*>(header + 1)[0] / 40);
  GlobalUnlock(image);
}

// Call names of the record lines "<group> <type> <message> <rc>[ source]".
std::string Name(const std::string& line) {
  struct Known {
    const char* prefix;
    const char* name;
  } known[] = {{"1 4 301 ", "open manager"},      {"1 4 302 ", "close manager"}, {"1 3 3 ", "default"},
               {"1 3 403 ", "select"},            {"1 3 401 ", "open source"},   {"1 3 402 ", "close source"},
               {"1 9 502 ", "enable"},            {"1 9 501 ", "disable"},       {"1 2 601 ", "event"},
               {"2 101 1 ", "info"},              {"2 104 1 ", "transfer"},      {"1 5 701 ", "end"},
               {"1 5 7 ", "reset"},               {"1 8 1 ", "status"}};
  for (const Known& k : known) {
    if (line.rfind(k.prefix, 0) == 0) {
      std::string name = k.name;
      size_t source = line.find(' ', strlen(k.prefix));
      if (source != std::string::npos) name += " (" + line.substr(source + 1) + ")";
      return name;
    }
  }
  return line;
}

class TwainTest : public testing::Test {
 protected:
  void SetUp() override {
    record = dir.File(L"twain.txt");
    SetEnvironmentVariableW(L"QM_TWAIN_RECORD", record.c_str());
    owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    g_images.clear();
  }
  void TearDown() override {
    DestroyWindow(owner);
    SetEnvironmentVariableW(L"QM_TWAIN_RECORD", nullptr);
    SetEnvironmentVariableW(L"QM_TWAIN_SCRIPT", nullptr);
  }
  static void Script(const wchar_t* script) { SetEnvironmentVariableW(L"QM_TWAIN_SCRIPT", script); }
  // The calls since the last look; the status asked after every call that
  // did not answer plain success only when asked for.
  std::vector<std::string> Calls(bool withStatus = false) {
    std::vector<unsigned char> bytes = qmtest::ReadFileBytes(record);
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> calls;
    size_t at = seen;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      std::string name = Name(text.substr(at, end - at));
      if (withStatus || name != "status") calls.push_back(name);
      at = end + 1;
    }
    seen = text.size();
    return calls;
  }
  // Posts `message` to the owner and runs the owner's loop with the client
  // in its message filter until the queue is empty.
  void Deliver(CTwain& twain, UINT message) {
    PostMessageW(owner, message, 0, 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      twain.ProcessMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  static constexpr UINT kScan = WM_APP + 0x51;
  static constexpr UINT kCloseRequest = WM_APP + 0x52;
  qmtest::TempDir dir;
  std::wstring record;
  size_t seen = 0;
  HWND owner = nullptr;
};

using V = std::vector<std::string>;

// The default source opens when none was chosen; three images give three
// callbacks; a second Acquire while enabled does nothing; the source's
// close request disables and closes it, and the end closes the manager.
TEST_F(TwainTest, DefaultSourceThreeImagesAndCloseRequest) {
  Script(L"images=3");
  {
    CTwain twain(owner, Collect);
    EXPECT_TRUE(twain.IsManagerOpen());
    EXPECT_EQ(Calls(), V{"open manager"});
    EXPECT_TRUE(twain.Acquire());
    EXPECT_EQ(Calls(), (V{"default (Fake Scanner)", "open source (Fake Scanner)", "enable"}));
    EXPECT_FALSE(twain.Acquire());
    EXPECT_EQ(Calls(), V{});
    Deliver(twain, kScan);
    EXPECT_EQ(g_images, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Calls(), (V{"event", "info", "transfer", "end", "info", "transfer", "end", "info", "transfer", "end"}));
    EXPECT_TRUE(twain.IsSourceEnabled()) << "the source waits with its interface open";
    Deliver(twain, kCloseRequest);
    EXPECT_EQ(Calls(), (V{"event", "disable", "close source (Fake Scanner)"}));
    EXPECT_FALSE(twain.IsSourceOpen());
  }
  EXPECT_EQ(Calls(), V{"close manager"});
}

// Destroying the owner's client while the source is enabled sends disable,
// close source and close manager, in that order.
TEST_F(TwainTest, DestroyedWhileEnabled) {
  Script(L"");
  {
    CTwain twain(owner, Collect);
    ASSERT_TRUE(twain.Acquire());
    Calls();
  }
  EXPECT_EQ(Calls(), (V{"disable", "close source (Fake Scanner)", "close manager"}));
}

// A chosen source is the one Acquire opens; cancelling a later selection
// keeps a source chosen, with the record the manager left.
TEST_F(TwainTest, SelectedSourceIsOpened) {
  Script(L"select=camera");
  CTwain twain(owner, Collect);
  Calls();
  EXPECT_TRUE(twain.SelectSource());
  EXPECT_EQ(Calls(), (V{"default (Fake Scanner)", "select (Fake Camera)"}));
  EXPECT_TRUE(twain.Acquire());
  EXPECT_EQ(Calls(), (V{"open source (Fake Camera)", "enable"}));
  Deliver(twain, kCloseRequest);
  Calls();

  Script(L"select=cancel");
  CTwain again(owner, Collect);  // a new manager reads the script
  ASSERT_TRUE(again.SelectSource());
  EXPECT_TRUE(again.SelectSource()) << "cancelled, but a source was chosen before";
  EXPECT_STREQ(again.SourceIdentity().ProductName, "") << "the cleared record";
}

// How a scan ends: pending counts unknown (0xFFFF) until the last; a
// cancelled image gives nothing and the rest still come; a failed transfer
// resets the pending ones; a bitmap whose header lies is not handed over.
TEST_F(TwainTest, ScanEndings) {
  struct Case {
    const wchar_t* script;
    std::vector<int> images;
    bool reset;
  } cases[] = {
      {L"images=3 unknown=1", {1, 2, 3}, false},
      {L"images=3 cancel=2", {1, 3}, false},
      {L"images=3 fail=2", {1}, true},
      {L"images=3 lying=2", {1, 3}, false},
  };
  for (const Case& c : cases) {
    Script(c.script);
    g_images.clear();
    CTwain twain(owner, Collect);
    ASSERT_TRUE(twain.Acquire());
    Calls();
    Deliver(twain, kScan);
    EXPECT_EQ(g_images, c.images) << qmtest::Narrow(c.script);
    V calls = Calls();
    bool reset = false;
    for (const std::string& call : calls) reset |= call == "reset";
    EXPECT_EQ(reset, c.reset) << qmtest::Narrow(c.script);
    EXPECT_TRUE(twain.IsSourceEnabled());
  }
}

TEST_F(TwainTest, RefusalsAndAnInertClient) {
  Script(L"open=fail");
  CTwain refused(owner, Collect);
  EXPECT_FALSE(refused.Acquire());
  V calls = Calls(true);
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.back(), "status") << "a failed call asks for the status";

  CTwain inert(nullptr, Collect);
  EXPECT_FALSE(inert.IsLoaded());
  EXPECT_FALSE(inert.SelectSource());
  EXPECT_FALSE(inert.Acquire());
  EXPECT_EQ(inert.LastReturnCode(), twain::TWRC_FAILURE);
  EXPECT_STREQ(CTwain::SourceManagerName(), sizeof(void*) == 8 ? L"TWAINDSM.DLL" : L"TWAIN_32.DLL");
}

// Bitmap blocks measured against what their header announces.
TEST(TwainBitmapTest, HeaderMustFitTheBlock) {
  struct Case {
    int width, height, bits;
    DWORD colours;
    SIZE_T extra;  // bytes beyond the header
    bool fits;
  } cases[] = {
      {4, 2, 24, 0, 24, true},     {4, -2, 24, 0, 24, true},  {4, 2, 24, 0, 23, false},
      {4, 3, 24, 0, 24, false},    {2, 2, 8, 0, 1024 + 8, true}, {2, 2, 8, 0, 8, false},
      {2, 2, 8, 2, 8 + 8, true},   {0, 2, 24, 0, 24, false},  {4, 2, 7, 0, 64, false},
      {100000, 100000, 32, 0, 64, false},
  };
  for (const Case& c : cases) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BITMAPINFOHEADER) + c.extra);
    auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = c.width;
    h->biHeight = c.height;
    h->biPlanes = 1;
    h->biBitCount = WORD(c.bits);
    h->biClrUsed = c.colours;
    GlobalUnlock(block);
    EXPECT_EQ(CTwain::IsPackedBitmapWithin(block), c.fits) << c.width << "x" << c.height << "x" << c.bits;
    GlobalFree(block);
  }
}

}  // namespace
