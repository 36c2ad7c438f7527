// The end of an in-place rename in the items view (the typed name joined to
// the file's folder, refused names keeping the editor open with a message)
// and the square crop of the selection (asked once, a file that cannot be
// replaced kept as it was).
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browser_test_support.h"
#include "imaging/image.h"
#include "ui/skin/skin_wnd.h"

namespace browsertest {
namespace {

class RenameTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    qmtest::Ui() = {};
    qmtest::SetMessageBoxAnswer(IDCANCEL);
    OpenFolder();
    SetForegroundWindow(browser->owner->m_hWnd);
    SetFocus(browser->itemsView.m_hWnd);
  }
  void TearDown() override {
    qmtest::SetMessageBoxAnswer(IDCANCEL);
    BrowserTest::TearDown();
  }
  // Selects the file and waits until its preview no longer reads it: a
  // rename meanwhile would fail.
  void Select(const wchar_t* name) {
    browser->itemsView.DeselectAll(-1);
    browser->itemsView.SetFocusItem(IndexOf(name), true, true);
    ASSERT_TRUE(PicturesRead()) << "the pictures are still being read";
  }
  // Types over the label of the selected item and presses Enter.
  void TypeLabel(const std::wstring& text) {
    browser->itemsView.EditLabel(0, -1);
    HWND editor = browser->itemsView.GetEditor();
    ASSERT_NE(nullptr, editor);
    SetWindowTextW(editor, text.c_str());
    SendMessageW(editor, WM_KEYDOWN, VK_END, 0);
    SendMessageW(editor, WM_KEYDOWN, VK_RETURN, 0);
  }
  std::wstring EditorText() {
    wchar_t text[MAX_PATH] = {};
    GetWindowTextW(browser->itemsView.GetEditor(), text, MAX_PATH);
    return text;
  }
};

TEST_F(RenameTest, TypedNameRenamesBesideTheFileOrKeepsTheEditor) {
  const std::wstring tooLong(300, L'n');
  const std::vector<unsigned char> original = qmtest::ReadFileBytes(dir.File(L"a.bmp"));
  struct Case {
    const wchar_t* typed;
    const wchar_t* result;  // the file afterwards; null: refused, a.bmp kept
  } cases[] = {
      {L"holiday", L"holiday.bmp"},  // no extension: the old one is kept
      {L"d.png", L"d.png"},
      {L"A.bmp", L"A.bmp"},          // letter case only
      {L"..\\up", nullptr},          {L"../up.bmp", nullptr}, {L"album\\in", nullptr},
      {L"C:x.bmp", nullptr},         {L"a.bmp:stream", nullptr}, {L"NUL", nullptr},
      {L"com1.bmp", nullptr},        {L"..", nullptr},        {L"", nullptr},
      {tooLong.c_str(), nullptr},
  };
  for (const Case& c : cases) {
    std::string what = c.typed[0] ? qmtest::Narrow(c.typed).substr(0, 20) : "(empty)";
    ASSERT_TRUE(PumpUntil([&] { return IndexOf(L"a.bmp") >= 0; })) << what;
    Select(L"a.bmp");
    qmtest::Ui() = {};
    TypeLabel(c.typed);
    Pump();
    if (c.result) {
      EXPECT_FALSE(browser->itemsView.IsEditingLabel()) << what;
      EXPECT_EQ(0, qmtest::Ui().messageBoxes) << what;
      std::vector<std::wstring> names = qmtest::FolderNames(dir.path());
      EXPECT_NE(names.end(), std::find(names.begin(), names.end(), std::wstring(c.result))) << what;
      EXPECT_EQ(original, qmtest::ReadFileBytes(dir.File(c.result))) << what;
      // Back under its old name for the next case.
      ASSERT_TRUE(MoveFileW(dir.File(c.result).c_str(), dir.File(L"tmp.bmp").c_str())) << what;
      ASSERT_TRUE(MoveFileW(dir.File(L"tmp.bmp").c_str(), dir.File(L"a.bmp").c_str())) << what;
    } else {
      EXPECT_TRUE(browser->itemsView.IsEditingLabel()) << what;
      EXPECT_EQ(L"a.bmp", EditorText()) << what;
      EXPECT_EQ(1, qmtest::Ui().messageBoxes) << what;
      EXPECT_TRUE(PathFileExistsW(dir.File(L"a.bmp").c_str())) << what;
      SendMessageW(browser->itemsView.GetEditor(), WM_KEYDOWN, VK_ESCAPE, 0);
      Pump();
      EXPECT_FALSE(browser->itemsView.IsEditingLabel()) << what;
    }
    std::wstring parent = dir.path().substr(0, dir.path().rfind(L'\\'));
    EXPECT_FALSE(PathFileExistsW((parent + L"\\up.bmp").c_str())) << what;
    EXPECT_FALSE(PathFileExistsW(dir.File(L"album\\in.bmp").c_str())) << what;
  }
}

TEST_F(RenameTest, SquareCropAsksOnceAndKeepsFilesItCannotReplace) {
  browser->itemsView.SelectAll();
  Pump();
  // No: nothing changes.
  SendMessageW(browser->GetHwnd(), WM_COMMAND, 347, 0);
  EXPECT_EQ(1, qmtest::Ui().messageBoxes);
  EXPECT_NE(std::wstring::npos, qmtest::Ui().lastText.find(L"70 x 70"));
  CImage* before = theApp.OpenImage(dir.File(L"a.bmp").c_str(), -1, -1, 0.0, false, false, true);
  ASSERT_NE(nullptr, before);
  if (before->decodeThread) WaitForSingleObject(before->decodeThread, INFINITE);
  EXPECT_EQ(40, before->width);
  theApp.ReleaseImage(before);

  // Yes: one question for three pictures; the read-only one is kept and named.
  std::vector<unsigned char> readOnlyBytes = qmtest::ReadFileBytes(dir.File(L"c.bmp"));
  SetFileAttributesW(dir.File(L"c.bmp").c_str(), FILE_ATTRIBUTE_READONLY);
  qmtest::Ui() = {};
  qmtest::SetMessageBoxAnswer(IDYES);
  SendMessageW(browser->GetHwnd(), WM_COMMAND, 347, 0);
  qmtest::SetMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(2, qmtest::Ui().messageBoxes) << "the question and the failure";
  EXPECT_NE(std::wstring::npos, qmtest::Ui().lastText.find(L"c.bmp"));
  EXPECT_EQ(readOnlyBytes, qmtest::ReadFileBytes(dir.File(L"c.bmp")));
  SetFileAttributesW(dir.File(L"c.bmp").c_str(), FILE_ATTRIBUTE_NORMAL);
  for (const wchar_t* name : {L"a.bmp", L"b.bmp"}) {
    CImage* after = theApp.OpenImage(dir.File(name).c_str(), -1, -1, 0.0, false, false, false);
    ASSERT_NE(nullptr, after) << qmtest::Narrow(name);
    if (after->decodeThread) WaitForSingleObject(after->decodeThread, INFINITE);
    EXPECT_EQ(70, after->width) << qmtest::Narrow(name);
    EXPECT_EQ(70, after->height) << qmtest::Narrow(name);
    theApp.ReleaseImage(after);
  }
  std::vector<std::wstring> names = qmtest::FolderNames(dir.path());
  EXPECT_EQ(5u, names.size()) << "no temporary file left";
}

}  // namespace
}  // namespace browsertest
