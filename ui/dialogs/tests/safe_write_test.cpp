// Every way the program replaces or renames a user's file, driven by the entry
// its command calls, under the disk failures it must survive: a write cut
// short, a full volume, a write-protected medium, and the process killed
// between the write and the replace (a child run of this program that the
// fault ends). Afterwards the user's file is byte-identical and the user
// heard of the failure; without a fault the same entry does change the file,
// so a path that bypassed the writer would show.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/files/file_operations.h"
#include "app/pictures/picture_metadata.h"
#include "app/pictures/picture_switches.h"
#include "dialog_test_support.h"
#include "imaging/jpeg_transform.h"
#include "storage/safe_replace.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "ui/dialogs/batch_edit_dialog.h"
#include "ui/dialogs/batch_rename_dialog.h"
#include "ui/dialogs/convert_progress_dialog.h"
#include "ui/dialogs/sequence_names.h"
#include "ui/items/items.h"

namespace {

using nDB::WriteFault;

const std::string kOld = "the user's file as it was";

// A 24-bit picture with a pattern at `path`, complete and marked modified.
CImage* MakePicture(const std::wstring& path) {
  CImage* image = new CImage(path.c_str());
  image->Create(64, 48, 24, 0);
  for (int y = 0; y < 48; y++) {
    uint8_t* row = image->GetScanLine(y, true);
    for (int x = 0; x < image->stride; x++) row[x] = uint8_t(x * 7 + y * 3);
  }
  image->fullWidth = 64;
  image->fullHeight = 48;
  image->loading = 0;
  image->format = GetImageFormatFromPath(path.c_str());
  image->SetModified(true);
  return image;
}

bool CopyFixture(const std::string& fixture, const std::wstring& to) {
  return qmtest::FixtureMade("ui/dialogs", fixture) &&
         CopyFileW(qmtest::FixturePath("ui/dialogs", fixture).c_str(), to.c_str(), FALSE);
}

// The modal save-as dialog answered with OK (the proposed name: the
// picture's own) while the object lives.
struct SaveAsAnswered {
  static bool Answer(const wchar_t* what, HWND, INT_PTR* result) {
    if (lstrcmpW(what, L"CFileSaveAsDialog") != 0) return false;
    *result = IDOK;
    return true;
  }
  SaveAsAnswered() : previous(qm::seams::SetModalHook(Answer)) {}
  ~SaveAsAnswered() { qm::seams::SetModalHook(previous); }
  qm::seams::ModalHook previous;
};

// Every name conflict of a copy is answered "replace".
struct ReplaceAnswered {
  static void Answer(HWND, const ReplaceQuestion&, ReplaceAnswer* answer) { answer->choice = kReplaceOverwrite; }
  ReplaceAnswered() : previous(SetReplaceDialog(Answer)) {}
  ~ReplaceAnswered() { SetReplaceDialog(previous); }
  ReplaceDialog previous;
};

// The batch edit command `command` over the files of `dir`; true when it
// ran to its end without a failure message (it tells of each failed file).
bool RunBatchEdit(int command, const std::wstring& dir, const std::vector<std::wstring>& names) {
  int messages = qmtest::Ui().messageBoxes;
  auto* list = new CFileItems;
  for (const std::wstring& name : names) list->InsertItem((dir + L"\\" + name).c_str(), -1);
  std::vector<int> selection;
  for (size_t i = 0; i < names.size(); i++) selection.push_back(int(i));
  CFilterProgressDialog dialog;
  dialog.command = command;
  dialog.selection = &selection;
  dialog.itemLists = {list};
  INT_PTR result = dialog.DoModal(nullptr);
  list->Release();
  return result == IDOK && qmtest::Ui().messageBoxes == messages;
}

struct UserPath {
  const char* name;
  // The user's files the path replaces or renames: they must survive a fault.
  std::vector<const wchar_t*> originals;
  // Lays the originals and whatever else the path reads into the folder.
  std::function<bool(const std::wstring& dir)> prepare;
  // Runs the path's real entry; true when it reported success.
  std::function<bool(const std::wstring& dir)> run;
  // What the user is shown when it fails (a part of the message box text);
  // null where the failure is the entry's result (a switch's exit code, the
  // viewer's fallback to turning the pixels).
  const wchar_t* told;
  // Whether the path replaces (or renames) a file the user marked read-only,
  // as the in-place save and the turns do on purpose; the others refuse it.
  bool replacesReadOnly;
};

bool WriteOld(const std::wstring& path) { return qmtest::WriteFileBytes(path, kOld); }

const std::vector<UserPath>& Paths() {
  static const std::vector<UserPath> paths = {
      {"save (viewer and browser edits, acquisition)",
       {L"shot.bmp"},
       [](const std::wstring& d) { return WriteOld(d + L"\\shot.bmp"); },
       [](const std::wstring& d) {
         CImage* image = MakePicture(d + L"\\shot.bmp");
         bool ok = theApp.SaveImageInPlace(image, true, false, nullptr);
         if (ok) theApp.DropCachedImage(image->path);
         image->Release();
         return ok;
       },
       L"The picture could not be saved.", true},
      {"save as",
       {L"shot.bmp"},
       [](const std::wstring& d) { return WriteOld(d + L"\\shot.bmp"); },
       [](const std::wstring& d) {
         SaveAsAnswered answered;
         CImage* image = MakePicture(d + L"\\shot.bmp");
         bool ok = theApp.SaveImageAs(image);
         image->Release();
         return ok;
       },
       L"The picture could not be saved.", false},
      {"save a copy as (one frame)",
       {L"shot.bmp"},
       [](const std::wstring& d) { return WriteOld(d + L"\\shot.bmp"); },
       [](const std::wstring& d) {
         SaveAsAnswered answered;
         CImage* image = MakePicture(d + L"\\shot.bmp");
         bool ok = theApp.SaveImageCopyAs(image, image->path);
         image->Release();
         return ok;
       },
       L"The picture could not be saved.", false},
      {"convert",
       {L"IMG_0001.png"},
       [](const std::wstring& d) {
         CreateDirectoryW((d + L"\\from").c_str(), nullptr);
         return WriteOld(d + L"\\IMG_0001.png") && CopyFixture("convert/IMG_0001.JPG", d + L"\\from\\IMG_0001.JPG");
       },
       [](const std::wstring& d) {
         auto* list = new CFileItems;
         list->InsertItem((d + L"\\from\\IMG_0001.JPG").c_str(), -1);
         CConvertProgressDialog dialog;
         dialog.outputFormat = 4;  // PNG
         lstrcpynW(dialog.targetFolder, d.c_str(), MAX_PATH);
         dialog.collections.Add(list);
         dialog.indices.push_back(0);
         INT_PTR result;
         {
           Script script({WhenDialog(L"ID_CONFIRMFILEREPLACEDLG", [](HWND q) { Click(q, IDYES); })});
           result = dialog.DoModal(nullptr);
         }
         dialog.collections.RemoveAll();
         list->Release();
         return result == IDOK;
       },
       L"could not be converted", false},
      {"batch edit: lossless quarter turn",
       {L"p1.jpg"},
       [](const std::wstring& d) { return CopyFixture("batch/p1.jpg", d + L"\\p1.jpg"); },
       [](const std::wstring& d) { return RunBatchEdit(476, d, {L"p1.jpg"}); },
       L"The picture could not be saved.", true},
      {"batch edit: invert",
       {L"p1.jpg"},
       [](const std::wstring& d) { return CopyFixture("batch/p1.jpg", d + L"\\p1.jpg"); },
       [](const std::wstring& d) { return RunBatchEdit(464, d, {L"p1.jpg"}); },
       L"The picture could not be saved.", true},
      {"viewer's lossless turn",
       {L"p1.jpg"},
       [](const std::wstring& d) { return CopyFixture("batch/p1.jpg", d + L"\\p1.jpg"); },
       [](const std::wstring& d) {
         std::wstring path = d + L"\\p1.jpg";
         FilterJpegTran turn;
         turn.operation = FilterJpegTran::kRotate;
         turn.angle = 90;
         return turn.TransformFile(path.c_str(), path.c_str()) &&
                TurnJpegFileMetadata(path.c_str(), turn.operation, turn.angle);
       },
       nullptr, true},
      {"/shrink",
       {L"small.bmp"},
       [](const std::wstring& d) {
         return WriteOld(d + L"\\small.bmp") && CopyFixture("convert/IMG_0001.JPG", d + L"\\IMG_0001.JPG");
       },
       [](const std::wstring& d) {
         return ShrinkImageFile((d + L"\\IMG_0001.JPG").c_str(), (d + L"\\small.bmp").c_str(), 20, 15);
       },
       nullptr, false},
      {"/crop (square crop)",
       {L"square.bmp"},
       [](const std::wstring& d) {
         return WriteOld(d + L"\\square.bmp") && CopyFixture("convert/IMG_0001.JPG", d + L"\\IMG_0001.JPG");
       },
       [](const std::wstring& d) {
         return CropImageFileToSquare((d + L"\\IMG_0001.JPG").c_str(), (d + L"\\square.bmp").c_str(), 16);
       },
       nullptr, false},
      {"copy over a file (paste, import from a card)",
       {L"IMG_0001.JPG"},
       [](const std::wstring& d) {
         CreateDirectoryW((d + L"\\card").c_str(), nullptr);
         return WriteOld(d + L"\\IMG_0001.JPG") && CopyFixture("convert/IMG_0001.JPG", d + L"\\card\\IMG_0001.JPG");
       },
       [](const std::wstring& d) {
         ReplaceAnswered answered;
         return theApp.CopyOrMoveItems(nullptr, {d + L"\\card\\IMG_0001.JPG"}, d.c_str(), true);
       },
       L"Could not copy", false},
      {"rename",
       {L"old.jpg"},
       [](const std::wstring& d) { return WriteOld(d + L"\\old.jpg"); },
       [](const std::wstring& d) {
         return theApp.RenameFile(nullptr, (d + L"\\old.jpg").c_str(), (d + L"\\new.jpg").c_str());
       },
       L"", true},
      {"batch rename",
       {L"x1.jpg", L"x2.jpg"},
       [](const std::wstring& d) {
         return qmtest::WriteFileBytes(d + L"\\x1.jpg", kOld + " 1") && qmtest::WriteFileBytes(d + L"\\x2.jpg", kOld + " 2");
       },
       [](const std::wstring& d) {
         // x2.jpg takes x1.jpg's name first: x1.jpg waits under a parked
         // name, then takes x2.jpg's.
         std::vector<std::wstring> failed;
         RenameInSequence(nullptr, {d + L"\\x2.jpg", d + L"\\x1.jpg"}, L"", 1, MakeNamingPattern(L"x", 0), &failed);
         return failed.empty();
       },
       L"", true},
  };
  return paths;
}

const wchar_t* FaultName(WriteFault fault) {
  switch (fault) {
    case WriteFault::kWriteError: return L"write error";
    case WriteFault::kVolumeFull: return L"full volume";
    case WriteFault::kReadOnly: return L"read-only medium";
    case WriteFault::kKilled: return L"killed before the replace";
    default: return L"no fault";
  }
}

std::vector<std::vector<unsigned char>> Snapshot(const std::wstring& dir, const UserPath& path) {
  std::vector<std::vector<unsigned char>> bytes;
  for (const wchar_t* name : path.originals) bytes.push_back(qmtest::ReadFileBytes(dir + L"\\" + name));
  return bytes;
}

// Runs this program's child test on the path in `dir` under the kill; its exit code.
DWORD RunKilledChild(size_t index, const std::wstring& dir) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_also_run_disabled_tests --gtest_filter=SafeWriteTest.DISABLED_ChildRunsOnePathUnderTheKill";
  SetEnvironmentVariableW(L"QM_SAFE_WRITE_PATH", std::to_wstring(index).c_str());
  SetEnvironmentVariableW(L"QM_SAFE_WRITE_DIR", dir.c_str());
  STARTUPINFOW startup = {sizeof startup};
  PROCESS_INFORMATION process = {};
  BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableW(L"QM_SAFE_WRITE_PATH", nullptr);
  SetEnvironmentVariableW(L"QM_SAFE_WRITE_DIR", nullptr);
  if (!started) return DWORD(-1);
  // A bound for a hung child, never a speed target.
  DWORD code = DWORD(-2);
  if (WaitForSingleObject(process.hProcess, 180000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

class SafeWriteTest : public DialogTest {
 protected:
  void TearDown() override {
    nDB::SetWriteFault(WriteFault::kNone);
    qmtest::SetMessageBoxAnswer(IDCANCEL);
    DialogTest::TearDown();
  }
};

TEST_F(SafeWriteTest, EveryPathKeepsTheUsersFileWholeUnderEveryFault) {
  const WriteFault faults[] = {WriteFault::kNone, WriteFault::kWriteError, WriteFault::kVolumeFull,
                               WriteFault::kReadOnly, WriteFault::kKilled};
  for (size_t p = 0; p < Paths().size(); p++) {
    const UserPath& path = Paths()[p];
    for (WriteFault fault : faults) {
      SCOPED_TRACE(std::string(path.name) + " / " + qmtest::Narrow(FaultName(fault)));
      qmtest::TempDir dir;
      ASSERT_TRUE(path.prepare(dir.path()));
      std::vector<std::wstring> namesBefore = qmtest::FolderNames(dir.path());
      std::vector<std::vector<unsigned char>> before = Snapshot(dir.path(), path);
      qmtest::Ui() = {};
      if (fault == WriteFault::kKilled) {
        EXPECT_EQ(9u, RunKilledChild(p, dir.path()));
      } else {
        nDB::SetWriteFault(fault);
        bool ok = path.run(dir.path());
        int reached = nDB::ReplacementsStarted();
        nDB::SetWriteFault(WriteFault::kNone);
        if (fault == WriteFault::kNone) {
          // The control: the path does write, and through the safe writer.
          EXPECT_TRUE(ok);
          EXPECT_NE(before, Snapshot(dir.path(), path));
          EXPECT_GE(reached, 1);
          continue;
        }
        EXPECT_FALSE(ok);
        if (path.told) {
          EXPECT_GE(qmtest::Ui().messageBoxes, 1);
          EXPECT_NE(std::wstring::npos, qmtest::Ui().lastText.find(path.told)) << qmtest::Narrow(qmtest::Ui().lastText);
          EXPECT_FALSE(qmtest::Ui().lastText.empty());
        }
      }
      EXPECT_EQ(before, Snapshot(dir.path(), path));
      // Nothing new but, after a kill, the unfinished temporary: a name no
      // reader takes for a picture.
      for (const std::wstring& name : qmtest::FolderNames(dir.path())) {
        if (std::find(namesBefore.begin(), namesBefore.end(), name) != namesBefore.end()) continue;
        EXPECT_EQ(WriteFault::kKilled, fault) << "left behind: " << qmtest::Narrow(name);
        EXPECT_EQ(0, _wcsnicmp(name.c_str(), L"qmx", 3)) << qmtest::Narrow(name);
        EXPECT_EQ(kFormatNone, GetImageFormatFromPath(name.c_str())) << qmtest::Narrow(name);
      }
      // What a kill left does not stand in the way of the next try.
      if (fault == WriteFault::kKilled) {
        EXPECT_TRUE(path.run(dir.path()));
        EXPECT_NE(before, Snapshot(dir.path(), path));
      }
    }
  }
}

// The same paths on a real read-only file, with no fault planned: those
// that override the attribute on purpose change the file, the others leave
// it byte-identical and say so.
TEST_F(SafeWriteTest, AReadOnlyFileIsReplacedOnlyByThePathsMeantTo) {
  for (const UserPath& path : Paths()) {
    SCOPED_TRACE(path.name);
    qmtest::TempDir dir;
    ASSERT_TRUE(path.prepare(dir.path()));
    std::vector<std::vector<unsigned char>> before = Snapshot(dir.path(), path);
    for (const wchar_t* name : path.originals)
      SetFileAttributesW((dir.path() + L"\\" + name).c_str(), FILE_ATTRIBUTE_READONLY);
    qmtest::Ui() = {};
    bool ok = path.run(dir.path());
    if (path.replacesReadOnly) {
      EXPECT_TRUE(ok);
      EXPECT_NE(before, Snapshot(dir.path(), path));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(before, Snapshot(dir.path(), path));
      if (path.told) {
        EXPECT_NE(std::wstring::npos, qmtest::Ui().lastText.find(path.told)) << qmtest::Narrow(qmtest::Ui().lastText);
      }
    }
    for (const std::wstring& name : qmtest::FolderNames(dir.path()))
      SetFileAttributesW(dir.File(name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// A batch whose second file meets a full volume: the first is written, the
// second and the rest keep their bytes, and the user hears of it.
TEST_F(SafeWriteTest, ABatchThatFillsTheVolumeKeepsEveryFileItDidNotFinish) {
  qmtest::TempDir dir;
  std::vector<std::wstring> names = {L"p1.jpg", L"p2.jpg", L"p3.jpg"};
  for (const std::wstring& name : names)
    ASSERT_TRUE(CopyFixture("batch/" + qmtest::Narrow(name), dir.File(name)));
  std::vector<std::vector<unsigned char>> before;
  for (const std::wstring& name : names) before.push_back(qmtest::ReadFileBytes(dir.File(name)));
  nDB::SetWriteFault(WriteFault::kVolumeFull, 2);
  RunBatchEdit(464, dir.path(), names);
  nDB::SetWriteFault(WriteFault::kNone);
  EXPECT_NE(before[0], qmtest::ReadFileBytes(dir.File(names[0])));
  EXPECT_EQ(before[1], qmtest::ReadFileBytes(dir.File(names[1])));
  EXPECT_EQ(before[2], qmtest::ReadFileBytes(dir.File(names[2])));
  EXPECT_EQ(L"The picture could not be saved.", qmtest::Ui().lastText.substr(0, 31));
  EXPECT_EQ(names, qmtest::FolderNames(dir.path()));
}

// A batch rename whose disk fails after the first move: the file parked to
// free a name goes back to its own name, not left under the parked one.
TEST_F(SafeWriteTest, ABatchRenameThatFailsPartWayPutsTheParkedFileBack) {
  const UserPath& rename = Paths().back();
  ASSERT_EQ(std::string("batch rename"), rename.name);
  qmtest::TempDir dir;
  ASSERT_TRUE(rename.prepare(dir.path()));
  std::vector<std::vector<unsigned char>> before = Snapshot(dir.path(), rename);
  nDB::SetWriteFault(WriteFault::kWriteError, 2);
  EXPECT_FALSE(rename.run(dir.path()));
  nDB::SetWriteFault(WriteFault::kNone);
  EXPECT_EQ(before, Snapshot(dir.path(), rename));
  EXPECT_EQ((std::vector<std::wstring>{L"x1.jpg", L"x2.jpg"}), qmtest::FolderNames(dir.path()));
  EXPECT_GE(qmtest::Ui().messageBoxes, 1);
}

// Run by the table above in a child process: the path under the kill. The
// process must end inside the path; coming back is a failure.
TEST_F(SafeWriteTest, DISABLED_ChildRunsOnePathUnderTheKill) {
  wchar_t index[16] = {}, dir[MAX_PATH] = {};
  ASSERT_TRUE(GetEnvironmentVariableW(L"QM_SAFE_WRITE_PATH", index, 16));
  ASSERT_TRUE(GetEnvironmentVariableW(L"QM_SAFE_WRITE_DIR", dir, MAX_PATH));
  size_t p = size_t(_wtoi(index));
  ASSERT_LT(p, Paths().size());
  nDB::SetWriteFault(WriteFault::kKilled);
  Paths()[p].run(dir);
  ADD_FAILURE() << "the path ran to its end: it never reached the replace";
}

}  // namespace
