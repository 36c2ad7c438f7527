// The viewer's external editors, languages, window and help commands: Ctrl+E
// starts the first editor once with the shown file (a recording stand-in
// editor), Cancel in the save question starts nothing, no editor opens the
// editors dialog instead; a language chosen from the menu renames the menu
// bar; Ctrl+Tab walks the viewers; arranging needs two viewers; help pages
// go to our site over https through the recorded web-page seam.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/desktop/web_pages.h"
#include "seams/seams.h"
#include "support/qmtest.h"
#include "ui/skin/wide_string_list.h"
#include "ui/viewer/viewer_frame.h"
#include "viewer_test_fixture.h"

namespace {

using namespace viewertest;

// The addresses in the order they were asked for; RecordPage reports success without opening a
// browser.
std::vector<std::wstring> g_pages;
bool RecordPage(const wchar_t* url) {
  g_pages.push_back(url);
  return true;
}

// The answer is read when the box comes up, so a test can change it between two commands; the
// count tells how often the viewer asked.
int g_boxAnswer = IDNO;
int g_boxes = 0;
int AnswerBox(HWND, const wchar_t*, const wchar_t*, UINT) {
  g_boxes++;
  return g_boxAnswer;
}
int g_dialogs = 0;
// Takes over only the calls announced as DialogBox, counts them and answers Cancel; for other
// names it returns false and leaves them unanswered.
bool AnswerDialogs(const wchar_t* what, HWND, INT_PTR* result) {
  if (std::wstring(what) != L"DialogBox") return false;
  g_dialogs++;
  *result = IDCANCEL;
  return true;
}

// Until no editor recorder runs any more: each started one writes its line
// and ends, so after this the log is whole. False after 60 s (a slow, busy
// machine).
bool RecordersEnded() {
  // The process list holds bare file names, so the folder is cut off before comparing.
  const wchar_t* name = PathFindFileNameW(QM_EDITOR_RECORDER);
  for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 60000; Sleep(10)) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry = {sizeof entry};
    bool running = false;
    // Looks through one snapshot until a name matches, ignoring case. One running recorder is
    // enough to wait 10 ms and take a new snapshot.
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !running; more = Process32NextW(snapshot, &entry))
      running = lstrcmpiW(entry.szExeFile, name) == 0;
    CloseHandle(snapshot);
    if (!running) return true;
  }
  return false;
}

// Returns only lines that already end in a line feed, so a line the recorder is still writing is
// not counted. From "a\r\nb\r\nc" come a and b. A leading UTF-8 byte order mark and the carriage
// returns are dropped.
std::vector<std::wstring> Lines(const std::wstring& path) {
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(path);
  std::string text(bytes.begin(), bytes.end());
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(qmtest::Widen(line));
  }
  return lines;
}

// Puts recorders in the place of message boxes, dialogs and web pages, and gives the recording
// editor its log file. The earlier hooks are kept and put back in TearDown, and the editor list is
// emptied there, so nothing carries over into the next test.
class ViewerEditorsTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    g_pages.clear();
    g_boxes = g_dialogs = 0;
    g_boxAnswer = IDNO;
    oldBox = qm::seams::SetMessageBoxHook(AnswerBox);
    oldModal = qm::seams::SetModalHook(AnswerDialogs);
    SetWebPageOpener(RecordPage);
    log = logDir.File(L"launches.txt");
    // Set before any editor is started, because a child process gets its copy of the environment
    // when it is created.
    SetEnvironmentVariableW(L"QM_EDITOR_LOG", log.c_str());
  }
  void TearDown() override {
    SetEditors(false);
    SetWebPageOpener(nullptr);
    qm::seams::SetModalHook(oldModal);
    qm::seams::SetMessageBoxHook(oldBox);
    ViewerTest::TearDown();
  }
  // Replaces the stored list with either the recorder alone or nothing. The list holds plain
  // pointers, so the entries are freed here once they have been saved.
  static void SetEditors(bool recorder) {
    CExternalEditorList editors;
    if (recorder) editors.push_back(new CExternalEditor(L"Recorder", QM_EDITOR_RECORDER));
    theApp.SaveEditors(editors);
    theApp.FreeEditors(editors);
  }
  void Command(CImageFrame* frame, UINT id) {
    SendMessageW(frame->GetHwnd(), WM_COMMAND, id, 0);
    Pump();
  }
  qm::seams::MessageBoxHook oldBox = nullptr;
  qm::seams::ModalHook oldModal = nullptr;
  qmtest::TempDir logDir;
  std::wstring log;
};

TEST_F(ViewerEditorsTest, CtrlEStartsTheFirstEditorOnceWithTheShownFile) {
  SetEditors(true);
  CImageFrame* frame = OpenListed(L"c.bmp");
  ASSERT_TRUE(PumpUntil([&] { return frame->GetImage() != nullptr; }));
  Command(frame, 163);
  // The editor is a separate process and writes its line some time after the command has returned,
  // so the log is polled.
  ASSERT_TRUE(PumpUntil([&] { return Lines(log).size() >= 1; }));
  Pump();
  EXPECT_EQ(std::vector<std::wstring>{dir.File(L"c.bmp")}, Lines(log));
}

// Asks twice about the same picture: Cancel must start no editor, No must start one. The log is
// shared by both attempts, so a single line at the end proves that the first started nothing.
TEST_F(ViewerEditorsTest, CancelInTheSaveQuestionStartsNothing) {
  SetEditors(true);
  theApp.Settings().viewerSaveConfirmation = true;
  CImageFrame* frame = OpenListed(L"c.bmp");
  ASSERT_TRUE(PumpUntil([&] { return frame->GetImage() != nullptr; }));
  // The flag alone is enough to bring up the question; the pixels are not touched.
  frame->GetImage()->modified = true;
  g_boxAnswer = IDCANCEL;
  Command(frame, 163);
  EXPECT_EQ(1, g_boxes);
  g_boxAnswer = IDNO;  // then "do not save": the editor starts
  Command(frame, 163);
  EXPECT_EQ(2, g_boxes);
  ASSERT_TRUE(PumpUntil([&] { return Lines(log).size() >= 1; }));
  // Waits for every recorder to end before counting, so that a late line from an unwanted second
  // start would be seen.
  EXPECT_TRUE(RecordersEnded()) << "an editor did not end";
  EXPECT_EQ(1u, Lines(log).size());
  frame->GetImage()->modified = false;
}

TEST_F(ViewerEditorsTest, WithoutEditorsTheDialogOpensAndNothingStarts) {
  SetEditors(false);
  CImageFrame* frame = OpenListed(L"c.bmp");
  ASSERT_TRUE(PumpUntil([&] { return frame->GetImage() != nullptr; }));
  Command(frame, 163);
  EXPECT_EQ(1, g_dialogs);
  Command(frame, 261);  // the configure command opens it too
  EXPECT_EQ(2, g_dialogs);
  // The log file does not even exist, as no recorder ran to create it.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(log.c_str()));
}

// Uses a small language file with two entries, so the command numbers are known: 61456 is English,
// 61457 German, and 61458 lies past the end and must change nothing.
TEST_F(ViewerEditorsTest, LanguageFromTheMenuRenamesTheMenuBar) {
  qmtest::TempDir languageDir;
  const char kLanguages[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Language>"
      "<english display=\"English\" MENU_SHORTCUT_SEP=\"|\"><ID_FILE>&amp;File</ID_FILE></english>"
      "<german display=\"Deutsch\" MENU_SHORTCUT_SEP=\"|\"><ID_FILE>&amp;Datei</ID_FILE></german>"
      "</Language>";
  ASSERT_TRUE(qmtest::WriteFileBytes(languageDir.File(L"language.xml"), std::string(kLanguages)));
  ASSERT_TRUE(theApp.ParseLanguageFile(languageDir.File(L"language.xml").c_str()));
  theApp.SetLanguage(L"english");
  CImageFrame* frame = OpenListed(L"c.bmp");
  CWideStringList titles;
  frame->GetMenuTitles(&titles);
  EXPECT_STREQ(L"&File", titles[0]);

  Command(frame, 61456 + 1);
  EXPECT_STREQ(L"german", theApp.GetLanguageName());
  CWideStringList renamed;
  frame->GetMenuTitles(&renamed);
  EXPECT_STREQ(L"&Datei", renamed[0]);
  Command(frame, 61456 + 2);  // past the list: nothing
  EXPECT_STREQ(L"german", theApp.GetLanguageName());
  Command(frame, 61456);
  EXPECT_STREQ(L"english", theApp.GetLanguageName());
  // The application object outlives this test, so the shipped languages are loaded again for those
  // that follow.
  ASSERT_TRUE(theApp.ParseLanguageFile(QM_LANGUAGE_FILE));
}

TEST_F(ViewerEditorsTest, CtrlTabWalksTheViewersAndArrangingNeedsTwo) {
  CImageFrame* first = OpenListed(L"a.png");
  RECT before = {};
  GetWindowRect(first->owner->m_hWnd, &before);
  Command(first, 480);  // one viewer: nothing moves
  RECT after = {};
  GetWindowRect(first->owner->m_hWnd, &after);
  EXPECT_TRUE(EqualRect(&before, &after));

  CImageFrame* second = Open(L"b.jpg", true);
  ASSERT_TRUE(PumpUntil([&] { return second->GetFirstItems() != nullptr; }));
  // The first viewer is brought to the front, so that finding the second one there can only come
  // from the command.
  SetForegroundWindow(first->owner->m_hWnd);
  Pump();
  Command(first, 209);
  EXPECT_EQ(second->owner->m_hWnd, GetForegroundWindow());

  // The custom arrangement cancelled: nothing moves.
  GetWindowRect(first->owner->m_hWnd, &before);
  // Counted from here, so the check does not depend on dialogs shown earlier in the test.
  int dialogs = g_dialogs;
  Command(first, 482);
  EXPECT_EQ(dialogs + 1, g_dialogs);
  GetWindowRect(first->owner->m_hWnd, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  // Side by side: the two viewers share the work area's width.
  Command(first, 480);
  RECT left = {}, right = {};
  GetWindowRect(first->owner->m_hWnd, &left);
  GetWindowRect(second->owner->m_hWnd, &right);
  // Equal tops and different left edges are enough to tell that the windows stand next to each
  // other, whatever the size of the screen.
  EXPECT_EQ(left.top, right.top);
  EXPECT_NE(left.left, right.left);
}

// The expected addresses are built from the application's own site address, so the test checks the
// scheme and the page paths without fixing the host name.
TEST_F(ViewerEditorsTest, HelpPagesAndTheNavigatorSwitch) {
  CImageFrame* frame = OpenListed(L"c.bmp");
  Command(frame, 57670);
  Command(frame, 146);
  Command(frame, 407);
  ASSERT_EQ(3u, g_pages.size());
  wchar_t home[512] = {};
  theApp.GetWebsiteAddress(home, 512, nullptr);
  std::wstring site = std::wstring(L"https://") + home;
  EXPECT_EQ(site + L"/help", g_pages[0]);
  EXPECT_EQ(site + L"/contact", g_pages[1]);
  EXPECT_EQ(site, g_pages[2]);

  ASSERT_TRUE(PumpUntil([&] { return frame->GetImage() != nullptr; }));
  // The starting state is read and not assumed; the command must store its opposite.
  bool shown = frame->navigator.IsVisible();
  Command(frame, ViewerCmd::kNavigator);
  EXPECT_EQ(!shown, theApp.Settings().viewerShowNetvigator) << "stored at once";
}

}  // namespace
