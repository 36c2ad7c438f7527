// E-mail through Simple MAPI, with the test client of platform/mapi_double
// loaded instead of the system's (WINEDLLOVERRIDES=mapi32=n,b and the DLL
// beside this program): the message, the attachments in order, the resized
// copies, copies of same-named files from different folders, their removal
// afterwards, and the "/email" switch of the real program.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/desktop/desktop_dialogs.h"
#include "app/desktop/mail_copies.h"
#include "app/tests/process_util.h"
#include "app/tests/shell_util.h"
#include "seams/seams.h"
#include "tests/support/qmtest.h"

namespace {

// The record the test client wrote: one "send" line, then "file" lines.
struct MailRecord {
  std::vector<std::string> lines;
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const std::string& line : lines) {
      if (line.rfind("file ", 0) == 0) files.push_back(line);
    }
    return files;
  }
  int Sends() const {
    int n = 0;
    for (const std::string& line : lines) n += line.rfind("send ", 0) == 0;
    return n;
  }
};

MailRecord ReadRecord(const std::wstring& path) {
  MailRecord record;
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(path);
  std::stringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  while (std::getline(in, line)) record.lines.push_back(line);
  return record;
}

// The value of "key=" in a record line: up to the next blank, and for a
// path (which may hold blanks) up to the field after it.
std::string Field(const std::string& line, const std::string& key) {
  size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "<none>";
  at += key.size() + 2;
  size_t end = key == "path" ? line.find(" name=", at) : line.find(' ', at);
  return line.substr(at, end - at);
}

std::string Ansi(const std::wstring& s) {
  char out[MAX_PATH * 2] = {};
  WideCharToMultiByte(CP_ACP, 0, s.c_str(), -1, out, sizeof(out), nullptr, nullptr);
  return out;
}

EmailPictureOptions g_choice;
int g_dialogRuns = 0;
INT_PTR ChoiceDialog(HWND, int, EmailPictureOptions* options) {
  g_dialogRuns++;
  *options = g_choice;
  return IDOK;
}
INT_PTR CancelDialog(HWND, int, EmailPictureOptions*) {
  g_dialogRuns++;
  return IDCANCEL;
}

std::wstring InternetCacheFolder() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_INTERNET_CACHE, nullptr, 0, path);
  return path;
}

// Names in the cache folder made by the mailer.
std::vector<std::wstring> MailFolders() {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((InternetCacheFolder() + L"\\Quillmarten mail*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do names.push_back(data.cFileName);
  while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

class EmailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = dir_.File(L"mail.txt");
    SetEnvironmentVariableW(L"QM_MAPI_RECORD", record_.c_str());
    LoadShFolder();
    g_dialogRuns = 0;
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"QM_MAPI_RECORD", nullptr);
    SetEmailPicturesDialog(nullptr);
  }
  // Sends and waits; the list is handed over.
  void Send(const std::vector<std::wstring>& paths) {
    auto* files = new CWideStringList;
    for (const std::wstring& p : paths) files->Add(p.c_str());
    ASSERT_TRUE(theApp.SendFilesByEmail(files, true));
  }
  qmtest::TempDir dir_;
  std::wstring record_;
};

TEST_F(EmailTest, UnchangedFilesAreAttachedInOrderAndNothingIsWritten) {
  std::wstring a = dir_.File(L"a photo.jpg"), b = dir_.File(L"notes.txt"), c = dir_.File(L"small.png");
  ASSERT_TRUE(WriteTestPicture(a, 900, 700));
  ASSERT_TRUE(qmtest::WriteFileBytes(b, std::string("text")));
  ASSERT_TRUE(WriteTestPicture(c, 40, 30));
  g_choice = EmailPictureOptions{};
  SetEmailPicturesDialog(ChoiceDialog);
  Send({a, b, c});
  MailRecord record = ReadRecord(record_);
  ASSERT_EQ(1, record.Sends()) << "is mapi32.dll the test client? " << qmtest::Narrow(record_);
  const std::string& send = record.lines[0];
  EXPECT_EQ("9", Field(send, "flags")) << "MAPI_LOGON_UI | MAPI_DIALOG";
  EXPECT_EQ("0", Field(send, "recipients"));
  EXPECT_EQ("", Field(send, "subject"));
  EXPECT_EQ("", Field(send, "note"));
  std::vector<std::string> files = record.Files();
  ASSERT_EQ(3u, files.size());
  const std::wstring* sources[] = {&a, &b, &c};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(Ansi(*sources[i]), Field(files[i], "path"));
    EXPECT_EQ("-1", Field(files[i], "position"));
    EXPECT_EQ("-", Field(files[i], "name"));
    EXPECT_EQ("1", Field(files[i], "exists"));
  }
  EXPECT_EQ(1, g_dialogRuns);
  EXPECT_TRUE(MailFolders().empty());
}

TEST_F(EmailTest, ResizedCopiesFitTheBoxStayApartAndStayForTheClient) {
  qmtest::TempDir other;
  std::wstring big = dir_.File(L"big.jpg"), sameName = other.File(L"big.jpg"), fits = dir_.File(L"fits.jpg");
  std::wstring vector = dir_.File(L"drawing.emf"), text = dir_.File(L"readme.txt");
  ASSERT_TRUE(WriteTestPicture(big, 4000, 3000, 0x20));
  ASSERT_TRUE(WriteTestPicture(sameName, 1500, 2000, 0xE0));
  ASSERT_TRUE(WriteTestPicture(fits, 600, 400));
  RECT frame = {0, 0, 200000, 200000};  // 2 m square in 0.01 mm: far beyond the box
  HDC emf = CreateEnhMetaFileW(nullptr, vector.c_str(), &frame, nullptr);
  ASSERT_NE(nullptr, emf);
  Rectangle(emf, 0, 0, 5000, 5000);
  DeleteEnhMetaFile(CloseEnhMetaFile(emf));
  ASSERT_TRUE(qmtest::WriteFileBytes(text, std::string("text")));
  std::vector<unsigned char> bigBytes = qmtest::ReadFileBytes(big);

  g_choice = {true, 640, 480};
  SetEmailPicturesDialog(ChoiceDialog);
  Send({big, fits, vector, sameName, text});
  MailRecord record = ReadRecord(record_);
  std::vector<std::string> files = record.Files();
  ASSERT_EQ(5u, files.size());
  std::string cache = Ansi(InternetCacheFolder());
  std::string bigCopy = Field(files[0], "path"), sameNameCopy = Field(files[3], "path");
  EXPECT_EQ(0u, bigCopy.rfind(cache + "\\", 0)) << bigCopy;
  EXPECT_EQ("big.jpg", bigCopy.substr(bigCopy.rfind('\\') + 1)) << "the copy keeps the source's name";
  EXPECT_EQ("big.jpg", sameNameCopy.substr(sameNameCopy.rfind('\\') + 1));
  EXPECT_NE(bigCopy, sameNameCopy) << "same-named sources must not share one copy";
  EXPECT_EQ(Ansi(fits), Field(files[1], "path"));
  EXPECT_EQ(Ansi(vector), Field(files[2], "path")) << "a metafile is never resized";
  EXPECT_EQ(Ansi(text), Field(files[4], "path"));
  for (const std::string& f : files) EXPECT_EQ("1", Field(f, "exists")) << f;

  // The copies as the mail client saw them.
  struct Expected {
    size_t index;
    LONG w, h;
  } expected[] = {{0, 640, 480}, {3, 360, 480}};
  for (const Expected& e : expected) {
    SIZE size = PictureSize(record_ + L"." + std::to_wstring(e.index) + L".jpg");
    EXPECT_EQ(e.w, size.cx) << e.index;
    EXPECT_EQ(e.h, size.cy) << e.index;
  }
  // Afterwards the copies stay: a mail client may read its attachments after
  // its call returned. A sweep removes them once they are a day old (today's
  // stay), and everything of the mailer with no age bound; the sources stay
  // untouched.
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(bigCopy.c_str())) << "removed before the client read it";
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(sameNameCopy.c_str()));
  RemoveOldMailCopies();
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(bigCopy.c_str())) << "a copy of today was swept";
  const std::wstring foreign = InternetCacheFolder() + L"\\Quillmarten mailbox.txt";
  ASSERT_TRUE(qmtest::WriteFileBytes(foreign, std::string("not a copy")));
  RemoveOldMailCopies(InternetCacheFolder().c_str(), 0);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(bigCopy.c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(sameNameCopy.c_str()));
  EXPECT_EQ((std::vector<std::wstring>{L"Quillmarten mailbox.txt"}), MailFolders()) << "only the mailer's folders go";
  DeleteFileW(foreign.c_str());
  EXPECT_EQ(bigBytes, qmtest::ReadFileBytes(big));
  EXPECT_EQ(1500, PictureSize(sameName).cx);
}

TEST_F(EmailTest, CancelSendsNothing) {
  std::wstring a = dir_.File(L"a.jpg");
  ASSERT_TRUE(WriteTestPicture(a, 50, 50));
  SetEmailPicturesDialog(CancelDialog);
  Send({a});
  EXPECT_EQ(1, g_dialogRuns);
  EXPECT_FALSE(qmtest::FileExists(record_));
}

// A client that fails (the test client without its record file answers
// MAPI_E_FAILURE) is reported to the user with its code, once; nothing is
// said when the send succeeds.
std::vector<std::wstring> g_boxes;
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
  g_boxes.push_back(text);
  return IDOK;
}

TEST_F(EmailTest, AFailingClientIsReported) {
  ASSERT_TRUE(theApp.ParseLanguageFile((std::wstring(QM_APP_DIR) + L"\\language.xml").c_str()));
  std::wstring a = dir_.File(L"a.jpg");
  ASSERT_TRUE(WriteTestPicture(a, 50, 50));
  g_choice = EmailPictureOptions{};
  SetEmailPicturesDialog(ChoiceDialog);
  g_boxes.clear();
  qm::seams::MessageBoxHook before = qm::seams::SetMessageBoxHook(RecordBox);
  Send({a});
  EXPECT_TRUE(g_boxes.empty());
  SetEnvironmentVariableW(L"QM_MAPI_RECORD", nullptr);
  Send({a});
  qm::seams::SetMessageBoxHook(before);
  ASSERT_EQ(1u, g_boxes.size());
  EXPECT_NE(std::wstring::npos, g_boxes[0].find(L"MAPI error 2")) << qmtest::Narrow(g_boxes[0]);
  EXPECT_NE(std::wstring::npos, g_boxes[0].find(L"Nothing was sent")) << qmtest::Narrow(g_boxes[0]);
}

// Puts the test mail client (beside this test program) beside the program copy.
bool AddMailClient(const ProgramCopy& program) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring doubleDll = std::wstring(self).substr(0, std::wstring(self).rfind(L'\\')) + L"\\mapi32.dll";
  return CopyFileW(doubleDll.c_str(), (program.folder() + L"\\mapi32.dll").c_str(), FALSE) != FALSE;
}

// The real program: "/email" attaches its arguments and waits for the mail
// client.
TEST_F(EmailTest, EmailSwitch) {
  ProgramCopy program;
  ASSERT_TRUE(AddMailClient(program));
  std::wstring a = dir_.File(L"one.jpg"), b = dir_.File(L"two.txt");
  ASSERT_TRUE(WriteTestPicture(a, 64, 48));
  ASSERT_TRUE(qmtest::WriteFileBytes(b, std::string("x")));
  EXPECT_EQ(0, program.Run({L"/email", a, b}));
  std::vector<std::string> files = ReadRecord(record_).Files();
  ASSERT_EQ(2u, files.size());
  EXPECT_EQ(Ansi(a), Field(files[0], "path"));
  EXPECT_EQ(Ansi(b), Field(files[1], "path"));
}

// The real program's "/email" with its real e-mail pictures dialog: started
// without the trace, so the dialog and its message boxes are shown, and
// answered from this process.
constexpr int kReduce = 1208, kSizes = 1211, kWidth = 1087, kHeight = 1091;

// A shown top-level window of the process, with the control when `control`
// is not 0, or any other when it is; null after the time-out.
HWND WaitForWindowOf(DWORD process, int control, HWND besides = nullptr, DWORD timeoutMs = 60000) {
  struct Search {
    DWORD process;
    int control;
    HWND besides, found;
  } search = {process, control, besides, nullptr};
  for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < timeoutMs && !search.found;) {
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          DWORD owner = 0;
          GetWindowThreadProcessId(w, &owner);
          if (owner != s->process || !IsWindowVisible(w) || w == s->besides) return TRUE;
          if (s->control && !GetDlgItem(w, s->control)) return TRUE;
          s->found = w;
          return FALSE;
        },
        LPARAM(&search));
    if (!search.found) Sleep(50);
  }
  return search.found;
}

void SetText(HWND dialog, int id, const wchar_t* text) {
  SendMessageW(GetDlgItem(dialog, id), WM_SETTEXT, 0, LPARAM(text));
}

TEST_F(EmailTest, EmailSwitchAsksWithTheRealDialog) {
  ProgramCopy program;
  ASSERT_TRUE(AddMailClient(program));
  std::wstring picture = dir_.File(L"photo.jpg"), text = dir_.File(L"notes.txt");
  ASSERT_TRUE(WriteTestPicture(picture, 1600, 1200));
  ASSERT_TRUE(qmtest::WriteFileBytes(text, std::string("x")));
  struct Case {
    const char* what;
    int entry;  // in the size list; 3 is the custom size
    const wchar_t* width;
    const wchar_t* height;
    bool firstOutOfRange;  // 10000 typed first: the range message, then the size
    bool cancel;
    LONG sentWidth, sentHeight;  // of the attached picture; 0 when nothing is sent
  } cases[] = {
      {"640 x 480", 0, nullptr, nullptr, false, false, 640, 480},
      {"custom 300 x 200 after 10000 was refused", 3, L"300", L"200", true, false, 267, 200},
      {"cancel", 1, nullptr, nullptr, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW(record_.c_str());
    HANDLE process = program.Start({L"/email", picture, text}, false);
    ASSERT_NE(nullptr, process);
    HWND dialog = WaitForWindowOf(GetProcessId(process), kReduce);
    ASSERT_NE(nullptr, dialog) << "the e-mail pictures dialog did not show";
    wchar_t caption[128] = {};
    GetWindowTextW(dialog, caption, 128);
    EXPECT_STREQ(L"E-mail Pictures", caption) << "the texts come from the language file";
    HWND list = GetDlgItem(dialog, kSizes);
    SendMessageW(list, CB_SETCURSEL, c.entry, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kSizes, CBN_SELCHANGE), LPARAM(list));
    if (c.firstOutOfRange) {
      SetText(dialog, kWidth, L"10000");
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      HWND box = WaitForWindowOf(GetProcessId(process), 0, dialog);
      ASSERT_NE(nullptr, box) << "no range message";
      wchar_t message[256] = {};
      SendMessageW(GetDlgItem(box, 0xFFFF), WM_GETTEXT, 256, LPARAM(message));
      EXPECT_STREQ(L"Please enter a number from 1 to 9999.", message);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      for (ULONGLONG start = GetTickCount64(); IsWindow(box) && GetTickCount64() - start < 60000;) Sleep(50);
      EXPECT_FALSE(IsWindow(box)) << "the range message did not close";
      EXPECT_TRUE(IsWindowVisible(dialog)) << "the dialog stays open";
    }
    if (c.width) SetText(dialog, kWidth, c.width);
    if (c.height) SetText(dialog, kHeight, c.height);
    PostMessageW(dialog, WM_COMMAND, c.cancel ? IDCANCEL : IDOK, 0);
    EXPECT_EQ(0, WaitExitCode(process, 90000));
    if (!c.sentWidth) {
      EXPECT_FALSE(qmtest::FileExists(record_)) << "Cancel sends nothing";
      continue;
    }
    std::vector<std::string> files = ReadRecord(record_).Files();
    ASSERT_EQ(2u, files.size());
    EXPECT_EQ(Ansi(text), Field(files[1], "path"));
    SIZE size = PictureSize(record_ + L".0.jpg");
    EXPECT_EQ(c.sentWidth, size.cx);
    EXPECT_EQ(c.sentHeight, size.cy);
  }
}

}  // namespace
