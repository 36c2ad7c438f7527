// The create-collection, archive-password and e-mail pictures dialogs run
// for real: the collection's path shown as the name is typed and refused
// when something exists there, and the explorer tree reaching the dialog; the password asked for zip entries locked by
// zip -P; the box e-mailed pictures are reduced into, and what is kept.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/zip_archive.h"
#include "dialog_test_support.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "app/desktop/desktop_dialogs.h"
#include "ui/dialogs/email_pictures_dialog.h"
#include "ui/dialogs/file_dialogs_install.h"
#include "ui/dialogs/small_dialogs.h"
#include "ui/items/explorertree/tests/explorer_test_support.h"

namespace {

using C = CCreateCollectionsDialog;

TEST_F(DialogTest, CollectionPathFollowsTheNameAndMustBeFree) {
  qmtest::TempDir dir;
  CreateDirectoryW(dir.File(L"Taken").c_str(), nullptr);
  std::wstring elsewhere = dir.File(L"elsewhere");
  struct Step {
    const wchar_t* typed;
    std::wstring shown;  // control 1128 after the typing
    bool refused;        // OK reports ID_PATHEXISTS and stays
  };
  std::vector<Step> steps = {
      {L"Trips", dir.File(L"Trips"), false},
      {L"", dir.path(), true},
      {L"Taken", dir.File(L"Taken"), true},
      {L"a\\..\\Taken", dir.File(L"Taken"), true},
      {elsewhere.c_str(), elsewhere, false},
  };
  for (const Step& s : steps) {
    qmtest::Ui() = {};
    std::wstring shown;
    std::vector<std::wstring> untranslated;
    wchar_t path[MAX_PATH] = {};
    Script script({WhenDialog(L"ID_CREATECOLLECTIONSDLG", [&](HWND d) {
      untranslated = UntranslatedTexts(d);
      Type(d, C::kName, L"x");  // the shown path follows every change
      Type(d, C::kName, s.typed);
      shown = ControlText(d, C::kFullPath);
      SendMessageW(d, WM_COMMAND, IDOK, 0);
      PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    })});
    std::string label = qmtest::Narrow(s.typed);
    EXPECT_EQ(AskCollectionPath(nullptr, dir.path().c_str(), path), !s.refused) << label;
    EXPECT_TRUE(untranslated.empty());
    EXPECT_EQ(shown, s.shown) << label;
    EXPECT_EQ(qmtest::Ui().messageBoxes > 0, s.refused) << label;
    if (s.refused) EXPECT_EQ(qmtest::Ui().lastText, Text(L"ID_PATHEXISTS"));
    if (!s.refused) EXPECT_EQ(std::wstring(path), s.shown) << label;
    EXPECT_FALSE(PathFileExistsW(dir.File(L"Trips").c_str())) << "the dialog creates nothing";
  }
}

// The explorer tree's new collection (nothing selected) runs this dialog
// once the dialogs are installed: it opens on the collections folder and the
// tree makes the folder named there, keeps it and selects its node.
TEST_F(DialogTest, ExplorerTreeNewCollectionRunsTheDialog) {
  explorertest::CollectionsFolder place;
  ASSERT_TRUE(place.catalog.ok);
  const qmtest::TempDir& dir = place.dir;
  InstallFileDialogs();
  std::wstring shown;
  {
    explorertest::Fixture f;
    Script script({WhenDialog(L"ID_CREATECOLLECTIONSDLG", [&](HWND d) {
      Type(d, C::kName, L"Trips");
      shown = ControlText(d, C::kFullPath);
      PostMessageW(d, WM_COMMAND, IDOK, 0);
    })});
    f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_NEWFOLDER);
    EXPECT_EQ(shown, dir.File(L"Trips"));
    EXPECT_TRUE(PathIsDirectoryW(dir.File(L"Trips").c_str()));
    EXPECT_TRUE(theApp.IsCollection(dir.File(L"Trips").c_str()));
    wchar_t selected[MAX_PATH] = {};
    EXPECT_TRUE(f.tree.GetSelectedFolderPath(selected));
    EXPECT_EQ(std::wstring(selected), dir.File(L"Trips"));
  }
  theApp.DeleteCatalogKey(dir.File(L"Trips").c_str());
}

using P = CPasswordDialog;

// OK is enabled only while the password is not empty; the typed text comes
// back and the edit is emptied.
TEST_F(DialogTest, PasswordOkNeedsAPassword) {
  std::vector<bool> enabled;
  std::wstring message;
  std::vector<std::wstring> untranslated;
  Script script({WhenDialog(L"ID_PASSWORDDLG", [&](HWND d) {
    untranslated = UntranslatedTexts(d);
    message = ControlText(d, P::kMessage);
    enabled.push_back(IsEnabled(d, IDOK));
    Type(d, P::kPassword, L"s");
    enabled.push_back(IsEnabled(d, IDOK));
    Type(d, P::kPassword, L"");
    enabled.push_back(IsEnabled(d, IDOK));
    Type(d, P::kPassword, L"s3cret pass");
    enabled.push_back(IsEnabled(d, IDOK));
    Click(d, IDOK);
  })});
  wchar_t password[256];
  wmemset(password, L'x', 256);
  EXPECT_TRUE(AskArchivePassword(nullptr, std::wstring(150, L'm').c_str(), password, 256));
  EXPECT_TRUE(untranslated.empty());
  EXPECT_EQ(message, std::wstring(99, L'm')) << "the message is cut to its field";
  EXPECT_EQ(enabled, (std::vector<bool>{false, true, false, true}));
  EXPECT_STREQ(password, L"s3cret pass");
  EXPECT_EQ(std::count(password, password + 256, L'x'), 0) << "the rest of the buffer is wiped";

  Script cancel({WhenDialog(L"ID_PASSWORDDLG", [&](HWND d) {
    Type(d, P::kPassword, L"typed");
    PressKey(d, VK_ESCAPE);
  })});
  lstrcpyW(password, L"kept");
  EXPECT_FALSE(AskArchivePassword(nullptr, L"File 'x' is password protected.", password, 256));
  EXPECT_STREQ(password, L"kept") << "a cancelled question leaves the buffer alone";
}

class ArchivePasswordTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_FIXTURE("ui/dialogs", "zip/locked.zip");
    ASSERT_FIXTURE("ui/dialogs", "zip/other.zip");
    InstallFileDialogs();
    theApp.SetZipPasswordPromptSwitch(true);
    theApp.SetStoredZipPassword(L"");
  }
  void TearDown() override {
    theApp.SetZipPasswordPrompt(nullptr);
    theApp.SetZipPasswordPromptSwitch(true);
    theApp.SetStoredZipPassword(L"");
    DialogTest::TearDown();
  }
  // Answers each password dialog in turn with the next text (null: Cancel)
  // and records the messages shown.
  Script::Step Answer(const wchar_t* text) {
    return WhenDialog(L"ID_PASSWORDDLG", [this, text](HWND d) {
      messages.push_back(ControlText(d, P::kMessage));
      // Hide it at once, so the next step waits for the next dialog.
      ShowWindow(d, SW_HIDE);
      if (!text) {
        PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
        return;
      }
      Type(d, P::kPassword, text);
      PostMessageW(d, WM_COMMAND, IDOK, 0);
    });
  }
  std::string Read(const std::wstring& path) {
    std::vector<unsigned char> bytes = qmtest::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }
  std::vector<std::wstring> messages;
  qmtest::TempDir out;
};

// A wrong password asks again for the same entry; the right one serves the
// next locked entry without asking.
TEST_F(ArchivePasswordTest, WrongPasswordAsksAgainAndTheRightOneServesTheNextEntry) {
  CSharedZipArchive archive;
  ASSERT_TRUE(archive.Open(qmtest::FixturePath("ui/dialogs", "zip/locked.zip").c_str()));
  Script script({Answer(L"wrong"), Answer(L"secret")});
  EXPECT_TRUE(theApp.ExtractZipEntries(&archive, L"a.txt", out.path().c_str(), false, false));
  EXPECT_EQ(messages, (std::vector<std::wstring>(2, L"File 'a.txt' is password protected.")));
  EXPECT_EQ(Read(out.File(L"a.txt")), "first");
  EXPECT_TRUE(theApp.ExtractZipEntries(&archive, L"b.txt", out.path().c_str(), false, false));
  EXPECT_EQ(messages.size(), 2u) << "no question for the second entry";
  EXPECT_EQ(Read(out.File(L"b.txt")), "second");
}

// Cancel gives the entry up and ends the asking for the archive folder:
// the next locked entry fails without a question until a zip folder's list
// switches asking on again.
TEST_F(ArchivePasswordTest, CancelEndsTheAsking) {
  theApp.SetStoredZipPassword(L"secret");
  CSharedZipArchive archive;
  ASSERT_TRUE(archive.Open(qmtest::FixturePath("ui/dialogs", "zip/other.zip").c_str()));
  {
    Script script({Answer(nullptr)});
    EXPECT_FALSE(theApp.ExtractZipEntries(&archive, L"c.txt", out.path().c_str(), false, false));
  }
  EXPECT_EQ(messages.size(), 1u) << "the stored password was tried first, then the question";
  EXPECT_FALSE(theApp.ZipPasswordPromptSwitch());
  EXPECT_FALSE(theApp.ExtractZipEntries(&archive, L"c.txt", out.path().c_str(), false, false));
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_FALSE(PathFileExistsW(out.File(L"c.txt").c_str()));
  theApp.SetZipPasswordPromptSwitch(true);
  Script again({Answer(L"other")});
  EXPECT_TRUE(theApp.ExtractZipEntries(&archive, L"c.txt", out.path().c_str(), false, false));
  EXPECT_EQ(Read(out.File(L"c.txt")), "third");
}

// A locked entry read on a worker thread asks there, while the interface
// thread, with its window active, is blocked without pumping messages: the
// question must not need the interface thread.
TEST_F(ArchivePasswordTest, WorkerThreadAsksWhileTheInterfaceThreadIsBlocked) {
  HWND busy = CreateWindowExW(0, L"STATIC", L"busy", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_TRUE(busy);
  SetForegroundWindow(busy);
  SetActiveWindow(busy);
  CSharedZipArchive archive;
  ASSERT_TRUE(archive.Open(qmtest::FixturePath("ui/dialogs", "zip/locked.zip").c_str()));
  struct Job {
    Script::Step answer;
    CSharedZipArchive* archive;
    std::wstring folder;
    std::atomic<bool> extracted{false};
  } job{Answer(L"secret"), &archive, out.path()};
  HANDLE worker = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        Job* job = static_cast<Job*>(p);
        Script script({job->answer});
        job->extracted = theApp.ExtractZipEntries(job->archive, L"a.txt", job->folder.c_str(), false, false);
        return 0;
      },
      &job, 0, nullptr);
  ASSERT_TRUE(worker);
  const DWORD waited = WaitForSingleObject(worker, 60000);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the worker's question hangs on the blocked interface thread";
  if (waited != WAIT_OBJECT_0) TerminateThread(worker, 1);
  CloseHandle(worker);
  DestroyWindow(busy);
  EXPECT_TRUE(job.extracted);
  EXPECT_EQ(messages, std::vector<std::wstring>{L"File 'a.txt' is password protected."});
  EXPECT_EQ(Read(out.File(L"a.txt")), "first");
}

// Where a typed password could end up outside its buffer: any registry value
// under the user's software key or the program's machine key (names and
// data, as UTF-16 or ANSI bytes), the trace log, and the files of the
// program's data folder.
bool Holds(const uint8_t* data, size_t size, const std::wstring& secret) {
  std::string ansi(secret.begin(), secret.end());
  std::string wide(reinterpret_cast<const char*>(secret.data()), secret.size() * 2);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  return bytes.find(ansi) != std::string_view::npos || bytes.find(wide) != std::string_view::npos;
}

void FindInRegistry(HKEY root, const std::wstring& path, const std::wstring& secret,
                    std::vector<std::wstring>* found) {
  HKEY key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  std::vector<uint8_t> data(1 << 16);
  for (DWORD i = 0;; i++) {
    wchar_t name[16384];
    DWORD nameChars = 16384, type = 0, size = DWORD(data.size());
    LONG got = RegEnumValueW(key, i, name, &nameChars, nullptr, &type, data.data(), &size);
    if (got == ERROR_MORE_DATA) {
      data.resize(size);
      i--;
      continue;
    }
    if (got != ERROR_SUCCESS) break;
    if (Holds(data.data(), size, secret) || std::wstring(name).find(secret) != std::wstring::npos)
      found->push_back(path + L"\\" + name);
  }
  for (DWORD i = 0;; i++) {
    wchar_t sub[256];
    DWORD chars = 256;
    if (RegEnumKeyExW(key, i, sub, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    FindInRegistry(root, path + L"\\" + sub, secret, found);
  }
  RegCloseKey(key);
}

void FindInFiles(const std::wstring& folder, const std::wstring& secret, std::vector<std::wstring>* found) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = data.cFileName, path = folder + L"\\" + name;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      FindInFiles(path, secret, found);
    } else {
      std::vector<unsigned char> bytes = qmtest::ReadFileBytes(path);
      if (Holds(bytes.data(), bytes.size(), secret)) found->push_back(path);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

TEST_F(ArchivePasswordTest, ATypedPasswordIsInNoLogSettingOrRegistryValue) {
  qmtest::TempDir logs;
  const std::wstring trace = logs.File(L"trace.txt");
  SetEnvironmentVariableW(L"QM_TRACE_FILE", trace.c_str());
  CSharedZipArchive archive;
  ASSERT_TRUE(archive.Open(qmtest::FixturePath("ui/dialogs", "zip/locked.zip").c_str()));
  {
    Script script({Answer(L"wrong-Pw-86"), Answer(L"secret")});
    EXPECT_TRUE(theApp.ExtractZipEntries(&archive, L"a.txt", out.path().c_str(), false, false));
  }
  EXPECT_TRUE(theApp.ExtractZipEntries(&archive, L"b.txt", out.path().c_str(), false, false));
  EXPECT_STREQ(theApp.StoredZipPassword(), L"secret") << "kept for the next entry, in its one buffer";
  theApp.SaveSettings();
  SetEnvironmentVariableW(L"QM_TRACE_FILE", nullptr);
  for (const wchar_t* secret : {L"secret", L"wrong-Pw-86"}) {
    std::vector<std::wstring> found;
    FindInRegistry(HKEY_CURRENT_USER, L"Software", secret, &found);
    FindInRegistry(HKEY_LOCAL_MACHINE, L"Software\\Quillmarten", secret, &found);
    FindInFiles(logs.path(), secret, &found);
    wchar_t data[MAX_PATH];
    if (theApp.GetDataFolder(data, CSIDL_PERSONAL)) FindInFiles(data, secret, &found);
    EXPECT_TRUE(found.empty()) << "the password is stored in " << qmtest::Narrow(found.empty() ? L"" : found[0]);
  }
  // Cleared, nothing of it is left in the buffer.
  theApp.SetStoredZipPassword(L"");
  const wchar_t* stored = theApp.StoredZipPassword();
  EXPECT_EQ(std::count(stored, stored + SecretText::capacity(), L'\0'), ptrdiff_t(SecretText::capacity()));
}

// ---------------------------------------------------------------------------
using E = CEmailPicturesDialog;
constexpr wchar_t kSettings[] = L"Software\\Quillmarten\\Quillmarten 10";

struct EmailState {
  bool reduce = false, listEnabled = false, widthEnabled = false, heightEnabled = false;
  int selection = -2;
  std::wstring width, height, count;
};
EmailState ReadEmailState(HWND d) {
  EmailState s;
  s.reduce = IsChecked(d, E::kReduce);
  s.listEnabled = IsEnabled(d, E::kSizes);
  s.widthEnabled = IsEnabled(d, E::kWidth);
  s.heightEnabled = IsEnabled(d, E::kHeight);
  s.selection = int(SendMessageW(GetDlgItem(d, E::kSizes), CB_GETCURSEL, 0, 0));
  s.width = ControlText(d, E::kWidth);
  s.height = ControlText(d, E::kHeight);
  s.count = ControlText(d, E::kCount);
  return s;
}
void ChooseSize(HWND d, int entry) {
  HWND list = GetDlgItem(d, E::kSizes);
  SendMessageW(list, CB_SETCURSEL, entry, 0);
  SendMessageW(d, WM_COMMAND, MAKEWPARAM(E::kSizes, CBN_SELCHANGE), LPARAM(list));
}

// First use through the application's hook: reduce into 640 x 480; the
// custom entry enables the size fields, "No" disables the list and them.
TEST_F(DialogTest, EmailPicturesFirstUseAndEnabling) {
  InstallFileDialogs();
  EmailState first, custom, unchanged;
  std::vector<std::wstring> untranslated;
  Script script({WhenDialog(L"ID_EMAILPICTURESDLG", [&](HWND d) {
    untranslated = UntranslatedTexts(d);
    first = ReadEmailState(d);
    ChooseSize(d, 3);
    custom = ReadEmailState(d);
    SendMessageW(GetDlgItem(d, E::kUnchanged), BM_CLICK, 0, 0);
    unchanged = ReadEmailState(d);
    SendMessageW(GetDlgItem(d, E::kReduce), BM_CLICK, 0, 0);
    ChooseSize(d, 0);
    Click(d, IDOK);
  })});
  EmailPictureOptions options;
  EXPECT_EQ(RunEmailPicturesDialog(nullptr, 3, &options), IDOK);
  SetEmailPicturesDialog(nullptr);
  EXPECT_TRUE(untranslated.empty());
  EXPECT_TRUE(first.reduce && first.listEnabled);
  EXPECT_FALSE(first.widthEnabled || first.heightEnabled);
  EXPECT_EQ(first.selection, 0);
  EXPECT_EQ(first.width, L"1280");
  EXPECT_EQ(first.height, L"1024");
  EXPECT_EQ(first.count, L"Files to send: 3");
  EXPECT_TRUE(custom.widthEnabled && custom.heightEnabled);
  EXPECT_FALSE(unchanged.listEnabled || unchanged.widthEnabled || unchanged.heightEnabled);
  EXPECT_TRUE(options.resize);
  EXPECT_EQ(options.maxWidth, 640);
  EXPECT_EQ(options.maxHeight, 480);
}

// The box of each entry; "No" still stores the choices, which the next run
// shows; a size outside 1 to 9999 keeps the dialog open with the range
// message and stores nothing; Cancel stores nothing.
TEST_F(DialogTest, EmailPicturesBoxesAndStoredChoices) {
  struct Case {
    int entry;
    const wchar_t* width;
    const wchar_t* height;
    bool no;
    INT_PTR result;
    int boxWidth, boxHeight;
    int messages;
  } cases[] = {
      {2, L"1280", L"1024", false, IDOK, 1024, 768, 0},  {3, L"300", L"200", false, IDOK, 300, 200, 0},
      {1, L"300", L"200", true, IDOK, 800, 600, 0},      {3, L"0", L"200", false, IDCANCEL, 0, 0, 1},
      {3, L"300", L"10000", false, IDCANCEL, 0, 0, 1},   {3, L"", L"200", false, IDCANCEL, 0, 0, 0},
  };
  for (const Case& c : cases) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettings);
    qmtest::Ui() = {};
    E dialog;
    Script script({WhenDialog(L"ID_EMAILPICTURESDLG", [&](HWND d) {
      ChooseSize(d, 3);
      Type(d, E::kWidth, c.width);
      Type(d, E::kHeight, c.height);
      ChooseSize(d, c.entry);
      if (c.no) SendMessageW(GetDlgItem(d, E::kUnchanged), BM_CLICK, 0, 0);
      qmtest::Ui() = {};
      SendMessageW(d, WM_COMMAND, IDOK, 0);
      PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    })});
    std::string label = std::to_string(c.entry) + " " + qmtest::Narrow(c.width) + "x" + qmtest::Narrow(c.height);
    EXPECT_EQ(dialog.DoModal(nullptr), c.result) << label;
    EXPECT_EQ(qmtest::Ui().messageBoxes, c.messages) << label;
    if (c.messages) EXPECT_EQ(qmtest::Ui().lastText, L"Please enter a number from 1 to 9999.") << label;
    DWORD stored = 0, size = sizeof(stored);
    bool kept = RegGetValueW(HKEY_CURRENT_USER, kSettings, L"EmailPicturesPictureSize", RRF_RT_REG_DWORD, nullptr,
                             &stored, &size) == ERROR_SUCCESS;
    EXPECT_EQ(kept, c.result == IDOK) << label;
    if (c.result != IDOK) continue;
    EXPECT_EQ(dialog.boxWidth, c.boxWidth) << label;
    EXPECT_EQ(dialog.boxHeight, c.boxHeight) << label;
    EXPECT_EQ(stored, DWORD(c.entry));
    // The next run opens with what was stored.
    E next;
    EmailState shown;
    Script again({WhenDialog(L"ID_EMAILPICTURESDLG", [&](HWND d) {
      shown = ReadEmailState(d);
      Click(d, IDCANCEL);
    })});
    EXPECT_EQ(next.DoModal(nullptr), IDCANCEL);
    EXPECT_EQ(shown.reduce, !c.no) << label;
    EXPECT_EQ(shown.selection, c.entry) << label;
    EXPECT_EQ(shown.width, c.width) << label;
    EXPECT_EQ(shown.height, c.height) << label;
  }
}

// A stored custom width outside the range is shown as stored and reported
// as soon as the dialog opens; a stored entry outside the list falls back
// to the first.
TEST_F(DialogTest, EmailPicturesStoredValuesOutOfRange) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettings, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD width = 20000, entry = 9;
  RegSetValueExW(key, L"EmailPicturesCustomWidth", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&width), 4);
  RegSetValueExW(key, L"EmailPicturesPictureSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&entry), 4);
  RegSetValueExW(key, L"EmailPicturesCustomHeight", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"77"), 6);
  RegCloseKey(key);
  qmtest::Ui() = {};
  E dialog;
  EmailState shown;
  int messagesAtOpen = -1;
  Script script({WhenDialog(L"ID_EMAILPICTURESDLG", [&](HWND d) {
    messagesAtOpen = qmtest::Ui().messageBoxes;
    shown = ReadEmailState(d);
    Click(d, IDCANCEL);
  })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(shown.width, L"20000");
  EXPECT_EQ(shown.height, L"1024") << "a value of another type is ignored";
  EXPECT_EQ(shown.selection, 0);
  EXPECT_EQ(messagesAtOpen, 1);
}

}  // namespace
