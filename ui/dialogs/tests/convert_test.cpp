// The convert dialog and the conversion worker run for real: the chooser,
// the folder rules and the stored choices; the worker's naming, its replace
// question and its failure report, with every written file read back by
// identify and the format's own checker.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/application.h"
#include "dialog_test_support.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "ui/dialogs/convert_dialog.h"
#include "ui/dialogs/convert_progress_dialog.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/dialogs/rename_dialogs.h"
#include "ui/items/items.h"

namespace {

// The key under HKEY_CURRENT_USER that holds the stored choices. Tests delete it to get back to
// the state of a first use.
constexpr wchar_t kKey[] = L"Software\\Quillmarten\\Quillmarten 10";

DWORD StoredDword(const wchar_t* name, DWORD fallback) {
  // The value starts as the fallback and the result of the call is ignored, so a missing entry
  // returns the fallback.
  DWORD value = fallback, size = sizeof value;
  RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
  return value;
}

std::wstring StoredText(const wchar_t* name) {
  wchar_t text[MAX_PATH] = {};
  DWORD size = sizeof text;
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) return L"<none>";
  return text;
}

class ConvertDialogTest : public DialogTest {};

// Runs the convert dialog on `folder` with the steps; the dialog's result.
INT_PTR RunConvertDialog(CConvertDialog& dialog, const std::wstring& folder, std::vector<Script::Step> steps) {
  // The folder is copied into the dialog's fixed buffer before it opens; anything beyond MAX_PATH
  // - 1 characters would be cut.
  lstrcpynW(dialog.targetFolder, folder.c_str(), MAX_PATH);
  Script script(std::move(steps));
  return dialog.DoModal(nullptr);
}

TEST_F(ConvertDialogTest, FirstUseOffersTiffAndOptionsOnlyForJpegAndPng) {
  qmtest::TempDir dir;
  CConvertDialog dialog;
  std::vector<std::wstring> untranslated;
  std::wstring selected, folder;
  std::vector<bool> optionsEnabled;
  INT_PTR result = RunConvertDialog(dialog, dir.path(), {WhenDialog(L"ID_CONVERTPROGRESSDLG", [&](HWND d) {
    untranslated = UntranslatedTexts(d);
    selected = ControlText(d, CConvertDialog::kFormats);
    folder = ControlText(d, CConvertDialog::kFolder);
    // Records the state for the format selected at opening, which makes the first of nine entries.
    // The loop adds one for each of the eight list positions.
    optionsEnabled.push_back(IsEnabled(d, CConvertDialog::kOptions));
    HWND list = GetDlgItem(d, CConvertDialog::kFormats);
    for (int position = 0; position < 8; position++) {
      SendMessageW(list, CB_SETCURSEL, position, 0);
      // CB_SETCURSEL does not send CBN_SELCHANGE to the parent, so the test sends it itself.
      // Without it the dialog would not learn of the new choice.
      SendMessageW(d, WM_COMMAND, MAKEWPARAM(CConvertDialog::kFormats, CBN_SELCHANGE), LPARAM(list));
      optionsEnabled.push_back(IsEnabled(d, CConvertDialog::kOptions));
    }
    PressKey(d, VK_ESCAPE);
  })});
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(untranslated.empty()) << qmtest::Narrow(untranslated.empty() ? L"" : untranslated[0]);
  EXPECT_EQ(selected, L"TIF (TIFF)");
  EXPECT_EQ(folder, dir.path());
  // Closed, then BMP GIF JPG PNG PSD RAS TIF WBMP.
  EXPECT_EQ(optionsEnabled, (std::vector<bool>{false, false, false, true, true, false, false, false, false}));
  // Leaving with Escape must store neither the folder nor the format.
  EXPECT_EQ(StoredText(L"ConvertPath"), L"<none>");
  EXPECT_EQ(StoredDword(L"ConvertEncoderType", 0), 0u);
}

TEST_F(ConvertDialogTest, FolderRulesAndWhatOkStores) {
  qmtest::TempDir dir;
  std::wstring photos = dir.File(L"Photos");
  CreateDirectoryW(photos.c_str(), nullptr);
  std::wstring file = dir.File(L"file.txt");
  qmtest::WriteFileBytes(file, std::string("x"));
  struct Case {
    // The folder as typed, whether OK accepts it, and the form in which it is kept. A closing
    // backslash is dropped, except for a drive root such as C:\, which needs it. An existing file
    // is accepted too, and the last case has 273 characters, beyond MAX_PATH.
    std::wstring typed;
    bool accepted;
    std::wstring stored;
  } cases[] = {
      {photos + L"\\", true, photos},
      {L"C:\\", true, L"C:\\"},
      {file, true, file},
      {dir.File(L"missing"), false, L""},
      {L"", false, L""},
      {dir.File(L"bad|name"), false, L""},
      {L"C:\\" + std::wstring(270, L'a'), false, L""},
  };
  for (const Case& c : cases) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    qmtest::Ui() = {};
    CConvertDialog dialog;
    bool stayedOpen = false;
    INT_PTR result = RunConvertDialog(dialog, dir.path(), {WhenDialog(L"ID_CONVERTPROGRESSDLG", [&](HWND d) {
      HWND list = GetDlgItem(d, CConvertDialog::kFormats);
      SendMessageW(list, CB_SETCURSEL, 3, 0);  // PNG
      Type(d, CConvertDialog::kFolder, c.typed);
      SendMessageW(d, WM_COMMAND, IDOK, 0);
      // EndDialog hides the window at once but destroys it only later, so visibility tells whether
      // OK was accepted. A refused dialog is closed with Escape, or DoModal would not return.
      stayedOpen = IsWindowVisible(d) != FALSE;
      if (stayedOpen) PressKey(d, VK_ESCAPE);
    })});
    std::string what = qmtest::Narrow(c.typed.substr(0, 60));
    EXPECT_EQ(result, c.accepted ? IDOK : IDCANCEL) << what;
    EXPECT_EQ(stayedOpen, !c.accepted) << what;
    if (c.accepted) {
      EXPECT_EQ(std::wstring(dialog.targetFolder), c.stored) << what;
      // The list position and the format number differ: PNG is at position 3 of the list, but its
      // format number is 4.
      EXPECT_EQ(dialog.outputFormat, 4) << what;
      EXPECT_EQ(StoredText(L"ConvertPath"), c.stored) << what;
      EXPECT_EQ(StoredDword(L"ConvertEncoderType", 0), 4u) << what;
    } else {
      EXPECT_EQ(StoredText(L"ConvertPath"), L"<none>") << what;
    }
  }
}

TEST_F(ConvertDialogTest, MissingFolderMessageAndUseDefault) {
  qmtest::TempDir dir;
  // The button for the default folder is expected to fill in this setting, so it is pointed at a
  // folder that exists.
  lstrcpynW(theApp.Settings().homeFolder, dir.path().c_str(), MAX_PATH);
  CConvertDialog dialog;
  std::wstring afterDefault;
  INT_PTR result = RunConvertDialog(dialog, dir.File(L"gone"), {WhenDialog(L"ID_CONVERTPROGRESSDLG", [&](HWND d) {
    // The first OK meets the missing folder and must raise the one message counted below while the
    // dialog stays open. The later commands depend on that.
    SendMessageW(d, WM_COMMAND, IDOK, 0);
    SendMessageW(d, WM_COMMAND, CConvertDialog::kUseDefault, 0);
    afterDefault = ControlText(d, CConvertDialog::kFolder);
    Click(d, IDOK);
  })});
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(qmtest::Ui().messageBoxes, 1);
  EXPECT_EQ(qmtest::Ui().lastText, Text(L"ID_PATHNOTEXISTS"));
  EXPECT_EQ(afterDefault, dir.path());
  // No format was chosen, so OK delivers the default: 10, the TIFF format.
  EXPECT_EQ(dialog.outputFormat, 10);
}

// What a stored "ConvertEncoderType" selects at opening.
TEST_F(ConvertDialogTest, StoredFormatIsTakenOnlyWhenValidAndOffered) {
  // A stored number selects a format only if it is a DWORD, within the range and in the list. 0,
  // 12 and 0xFFFFFFFF fall outside, and the binary and text values are refused for their type
  // although they also stand for 4. All of these fall back to TIFF.
  struct Case {
    DWORD type;
    DWORD value;
    const wchar_t* selected;
  } cases[] = {
      {REG_DWORD, 4, L"PNG (Portable Network Graphics)"},
      {REG_DWORD, 9, L"JPG (JPEG)"},
      {REG_DWORD, 11, L"WBMP (Wireless Bitmap)"},
      {REG_DWORD, 0, L"TIF (TIFF)"},
      {REG_DWORD, 12, L"TIF (TIFF)"},
      {REG_DWORD, 0xFFFFFFFF, L"TIF (TIFF)"},
      {REG_DWORD, 3, L"TIF (TIFF)"},  // MNG: valid, not offered
      {REG_BINARY, 4, L"TIF (TIFF)"},
      {REG_SZ, 4, L"TIF (TIFF)"},
  };
  for (const Case& c : cases) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    if (c.type == REG_SZ) {
      // The length counts bytes: one character and its terminator at two bytes each make 4.
      RegSetValueExW(key, L"ConvertEncoderType", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"4"), 4);
    } else {
      RegSetValueExW(key, L"ConvertEncoderType", 0, c.type, reinterpret_cast<const BYTE*>(&c.value), sizeof c.value);
    }
    RegCloseKey(key);
    CConvertDialog dialog;
    std::wstring selected;
    RunConvertDialog(dialog, L"C:\\", {WhenDialog(L"ID_CONVERTPROGRESSDLG", [&](HWND d) {
      selected = ControlText(d, CConvertDialog::kFormats);
      Click(d, IDCANCEL);
    })});
    EXPECT_EQ(selected, c.selected) << c.type << " " << c.value;
  }
}

// ---------------------------------------------------------------------------
// The worker.

class ConvertWorkerTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_FIXTURE("ui/dialogs", "convert/IMG_0001.JPG");
    // The names cover an upper-case extension, a second dot, no extension at all and a four-letter
    // extension.
    for (const wchar_t* name : {L"IMG_0001.JPG", L"scan.old.bmp", L"README", L"photo.jpeg"}) {
      std::wstring from = qmtest::FixturePath("ui/dialogs", "convert/" + qmtest::Narrow(name));
      ASSERT_TRUE(CopyFileW(from.c_str(), sources.File(name).c_str(), FALSE)) << qmtest::Narrow(from);
    }
    // These options belong to the application object and outlive a single test, so they are reset
    // to keep the written files independent of earlier changes.
    theApp.ResetJpegOptions();
    theApp.Settings().pngInterlace = false;
  }

  // Converts the named sources (in order) into `target` as `format`.
  INT_PTR Convert(int format, const std::wstring& target, const std::vector<std::wstring>& names,
                  std::vector<Script::Step> steps, CConvertProgressDialog* dialog) {
    // Fills a new list with the sources and hands it to the dialog with one index for each name. A
    // name need not exist as a file, which the failure tests use. The indices are not cleared
    // afterwards, so each conversion needs a fresh dialog.
    list = new CFileItems;
    for (const std::wstring& name : names) list->InsertItem(sources.File(name).c_str(), -1);
    dialog->outputFormat = format;
    lstrcpynW(dialog->targetFolder, target.c_str(), MAX_PATH);
    dialog->collections.Add(list);
    for (size_t i = 0; i < names.size(); i++) dialog->indices.push_back(int32_t(i));
    INT_PTR result;
    {
      Script script(std::move(steps));
      result = dialog->DoModal(nullptr);
    }
    // The dialog belongs to the caller and lives on after this function, so the list is taken out
    // of it before the reference held here is released.
    dialog->collections.RemoveAll();
    list->Release();
    return result;
  }

  qmtest::TempDir sources;
  CFileItems* list = nullptr;
};

TEST_F(ConvertWorkerTest, EachSourceGetsTheFormatsExtensionAndItsPixels) {
  struct Case {
    int format;
    const wchar_t* source;
    const wchar_t* target;
    const char* check;  // the format's own checker
    int tolerance;      // per channel; 0 for lossless targets
  } cases[] = {
      {4, L"IMG_0001.JPG", L"IMG_0001.png", "pngcheck", 0},
      {10, L"scan.old.bmp", L"scan.old.tif", "tiffinfo", 0},
      {1, L"IMG_0001.JPG", L"IMG_0001.bmp", "identify", 0},
      {9, L"photo.jpeg", L"photo.jpg", "jpeginfo -c", 12},
  };
  for (const Case& c : cases) {
    qmtest::TempDir target;
    CConvertProgressDialog dialog;
    std::wstring status;
    EXPECT_EQ(Convert(c.format, target.path(), {c.source}, {}, &dialog), IDOK) << qmtest::Narrow(c.source);
    std::wstring written = target.File(c.target);
    // The folder must hold exactly the expected file, so a leftover temporary file would fail the
    // test as well.
    ASSERT_EQ(qmtest::FolderNames(target.path()), std::vector<std::wstring>{c.target}) << qmtest::Narrow(c.source);
    HostRun check = RunHost(std::string(c.check) + " " + HostQuoted(written));
    EXPECT_EQ(check.status, 0) << c.check << ": " << check.output;
    // The expected pixels come from stored raw RGB data, so the comparison does not depend on
    // decoding the source again.
    std::vector<unsigned char> expected =
        qmtest::ReadFileBytes(qmtest::FixturePath("ui/dialogs", "rgb/" + qmtest::Narrow(c.source) + ".rgb"));
    std::vector<unsigned char> got = RgbOf(written);
    ASSERT_EQ(got.size(), expected.size()) << qmtest::Narrow(c.target);
    int worst = 0;
    // The largest difference of any sample counts, not the mean, so a single wrong pixel is enough
    // to fail a lossless target. JPEG may be off by up to 12.
    for (size_t i = 0; i < got.size(); i++) worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
    EXPECT_LE(worst, c.tolerance) << qmtest::Narrow(c.target);
  }
}

// Every target exists; the answers decide what is written.
TEST_F(ConvertWorkerTest, ReplaceQuestionAnswers) {
  const std::vector<std::wstring> names = {L"IMG_0001.JPG", L"scan.old.bmp", L"photo.jpeg"};
  const std::vector<std::wstring> targets = {L"IMG_0001.png", L"scan.old.png", L"photo.png"};
  struct Case {
    const char* what;
    // Positive values are button ids to click; negative ones are virtual keys to press, stored
    // with their sign changed.
    std::vector<int> answers;  // buttons pressed, one per question
    INT_PTR result;
    std::vector<bool> replaced;
  } cases[] = {
      {"yes, no, yes", {IDYES, IDNO, IDYES}, IDOK, {true, false, true}},
      {"yes to all asks once", {CConfirmFileReplaceDialog::kYesToAll}, IDOK, {true, true, true}},
      {"no, then cancel in the question", {IDNO, IDCANCEL}, IDOK, {false, false, false}},
      {"escape answers cancel", {-VK_ESCAPE}, IDOK, {false, false, false}},
      {"enter answers yes", {-VK_RETURN, IDNO, IDNO}, IDOK, {true, false, false}},
  };
  for (const Case& c : cases) {
    qmtest::TempDir target;
    // Each target starts as three bytes. Any other size after the run means that it was replaced.
    for (const std::wstring& t : targets) qmtest::WriteFileBytes(target.File(t), std::string("old"));
    std::vector<Script::Step> steps;
    std::vector<std::wstring> questions;
    // Each answer becomes a step that records the question and replies, with a wait between two
    // questions. Three answers make five steps: question, wait, question, wait, question.
    for (int answer : c.answers) {
      Answered question = NewAnswered();
      steps.push_back(WhenDialog(
          L"ID_CONFIRMFILEREPLACEDLG",
          [&questions, answer](HWND d) {
            questions.push_back(ControlText(d, CConfirmFileReplaceDialog::kQuestion));
            if (answer < 0) {
              PressKey(d, UINT(-answer));
            } else {
              Click(d, answer);
            }
          },
          question));
      // The next question is another dialog under the same caption, asked at
      // once when nothing was converted: wait until this one is destroyed.
      if (steps.size() < 2 * c.answers.size() - 1) steps.push_back(WhenGone(question));
    }
    CConvertProgressDialog dialog;
    // Cancelling inside the question still ends the run with IDOK, whereas the progress dialog's
    // own cancel button gives IDCANCEL.
    EXPECT_EQ(Convert(4, target.path(), names, steps, &dialog), c.result) << c.what;
    // The count shows that "yes to all" and cancel stop further questions: one answer for three
    // existing targets must lead to one question.
    EXPECT_EQ(questions.size(), c.answers.size()) << c.what;
    if (!questions.empty()) {
      EXPECT_EQ(questions[0], LocalizedFormat(L"ID_FILEREPLACEDLG_MSG1", {L"IMG_0001.png"}));
    }
    // One question per existing target, in order: none asked twice.
    for (size_t i = 0; i < questions.size() && i < targets.size(); i++) {
      EXPECT_EQ(questions[i], LocalizedFormat(L"ID_FILEREPLACEDLG_MSG1", {targets[i]})) << c.what << ": question " << i + 1;
    }
    for (size_t i = 0; i < targets.size(); i++) {
      bool replaced = qmtest::ReadFileBytes(target.File(targets[i])).size() != 3;
      EXPECT_EQ(replaced, c.replaced[i]) << c.what << ": " << qmtest::Narrow(targets[i]);
    }
  }
}

TEST_F(ConvertWorkerTest, CancelButtonStopsBeforeTheNextPicture) {
  qmtest::TempDir target;
  // The existing target forces a question, which holds the worker in the middle of the first
  // picture while the commands are sent.
  qmtest::WriteFileBytes(target.File(L"IMG_0001.png"), std::string("old"));
  CConvertProgressDialog dialog;
  std::wstring status;
  std::vector<Script::Step> steps = {
      WhenDialog(L"ID_CONFIRMFILEREPLACEDLG", [&](HWND question) {
        // The question may come before the progress dialog is first shown
        // (a modal dialog shows itself once its queue is empty), so the
        // dialog is reached by its handle, not found by its caption.
        HWND progress = dialog.m_hWnd;
        ASSERT_TRUE(IsWindow(progress));
        // Enter, Escape and the close box leave the progress dialog open.
        SendMessageW(progress, WM_COMMAND, IDOK, 0);
        SendMessageW(progress, WM_COMMAND, IDCANCEL, 0);
        SendMessageW(progress, WM_COMMAND, CConvertProgressDialog::kCancel, 0);
        // Yes is clicked after the cancel has been sent. The picture in progress is therefore
        // still written, and the cancel takes effect before the second one.
        Click(question, IDYES);
      }),
  };
  EXPECT_EQ(Convert(4, target.path(), {L"IMG_0001.JPG", L"scan.old.bmp"}, steps, &dialog), IDCANCEL);
  EXPECT_NE(qmtest::ReadFileBytes(target.File(L"IMG_0001.png")).size(), 3u);
  EXPECT_FALSE(qmtest::FileExists(target.File(L"scan.old.png")));
}

TEST_F(ConvertWorkerTest, NothingToConvertClosesAtOnce) {
  qmtest::TempDir target;
  CConvertProgressDialog dialog;
  // With no names both the list and the indices are empty. The run must end by itself with IDOK,
  // since no step is there to close the dialog.
  EXPECT_EQ(Convert(4, target.path(), {}, {}, &dialog), IDOK);
  EXPECT_TRUE(qmtest::FolderNames(target.path()).empty());
}

// A source that is no picture and one that vanished are reported once, at
// the end; the others are converted and the run does not read as done.
TEST_F(ConvertWorkerTest, FailuresAreReportedOnceAndTheRunIsNotDone) {
  qmtest::WriteFileBytes(sources.File(L"broken.jpg"), std::string("not a picture at all"));
  qmtest::TempDir target;
  CConvertProgressDialog dialog;
  qmtest::Ui() = {};
  INT_PTR result = Convert(4, target.path(), {L"broken.jpg", L"IMG_0001.JPG", L"gone.png", L"photo.jpeg"}, {}, &dialog);
  // IDABORT marks a run that reached its end with failures, apart from IDOK for a complete run and
  // IDCANCEL for a stopped one.
  EXPECT_EQ(result, IDABORT);
  // gone.png was never created, so only its list entry exists. The failures keep the order of the
  // sources and hold bare file names, without the folder.
  EXPECT_EQ(dialog.Failures(), (std::vector<std::wstring>{L"broken.jpg", L"gone.png"}));
  EXPECT_EQ(qmtest::Ui().messageBoxes, 1);
  EXPECT_NE(qmtest::Ui().lastText.find(L"broken.jpg"), std::wstring::npos) << qmtest::Narrow(qmtest::Ui().lastText);
  EXPECT_NE(qmtest::Ui().lastText.find(L"gone.png"), std::wstring::npos);
  EXPECT_EQ(qmtest::FolderNames(target.path()), (std::vector<std::wstring>{L"IMG_0001.png", L"photo.png"}));
}

// A small tmpfs mounted over a folder of its own for one test and unmounted
// at the end; mounting needs root (or CAP_SYS_ADMIN) on the host.
class SmallVolume {
 public:
  // A constructor cannot use GoogleTest's fatal assertions, so a failed mount is only recorded.
  // The test has to check mounted() before it uses the volume, or it would write to the ordinary
  // folder.
  explicit SmallVolume(int kib) {
    HostRun run = RunHost("mount -t tmpfs -o size=" + std::to_string(kib) + "k qm-convert-full " +
                          HostQuoted(dir_.path()));
    mounted_ = run.status == 0;
    error_ = run.output;
  }
  ~SmallVolume() {
    if (mounted_) RunHost("umount " + HostQuoted(dir_.path()));
  }
  // A copy would unmount the same folder a second time when destroyed.
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::wstring& path() const { return dir_.path(); }
  std::wstring File(const std::wstring& name) const { return dir_.File(name); }
  // Fills the volume until exactly one page (4 KiB) is left.
  bool FillLeavingOnePage() {
    std::string spare = HostQuoted(File(L"spare")), filler = HostQuoted(File(L"filler"));
    // A spare page is set aside, dd fills the rest, and removing the spare frees exactly that
    // page. dd ends with an error when the volume is full, so a semicolon follows it and the
    // status returned is that of rm.
    return RunHost("head -c 4096 /dev/zero >" + spare + " && { dd if=/dev/zero of=" + filler +
                   " bs=4096 2>/dev/null; rm " + spare + "; }")
               .status == 0;
  }

 private:
  qmtest::TempDir dir_;  // destroyed after the unmount
  bool mounted_ = false;
  std::string error_;
};

// Converting into a full volume: the picture that fits is written whole,
// the others fail, are reported once and the run does not read as done; a
// file the run was to replace keeps its old contents, and neither a partial
// target nor a temporary file is left behind.
TEST_F(ConvertWorkerTest, FullVolumeLosesNothingAndLeavesNoPartialFile) {
  struct Case {
    int format;
    const wchar_t* written;  // the first picture's target, which fits
    const wchar_t* replaced;  // the second's, there before the run
    const wchar_t* missing;  // the third's
  } cases[] = {
      {1, L"IMG_0001.bmp", L"scan.old.bmp", L"photo.bmp"},
      {4, L"IMG_0001.png", L"scan.old.png", L"photo.png"},
      {9, L"IMG_0001.jpg", L"scan.old.jpg", L"photo.jpg"},
      {10, L"IMG_0001.tif", L"scan.old.tif", L"photo.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qmtest::Narrow(c.written));
    SmallVolume volume(64);
    ASSERT_TRUE(volume.mounted()) << "a small tmpfs could not be mounted (needs root): " << volume.error();
    // The file to be replaced must be written before the volume is filled, since it needs a page
    // of its own.
    ASSERT_TRUE(qmtest::WriteFileBytes(volume.File(c.replaced), std::string("old")));
    ASSERT_TRUE(volume.FillLeavingOnePage());
    ULARGE_INTEGER free = {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(volume.path().c_str(), &free, nullptr, nullptr));
    // Confirms the starting point: with more space left a second picture might fit, and with less
    // the first might not.
    ASSERT_EQ(free.QuadPart, 4096u);

    CConvertProgressDialog dialog;
    qmtest::Ui() = {};
    int questions = 0;
    std::vector<Script::Step> steps = {WhenDialog(L"ID_CONFIRMFILEREPLACEDLG", [&](HWND question) {
      questions++;
      Click(question, IDYES);
    })};
    INT_PTR result = Convert(c.format, volume.path(), {L"IMG_0001.JPG", L"scan.old.bmp", L"photo.jpeg"}, steps, &dialog);
    EXPECT_EQ(result, IDABORT);
    // Only the second picture has an existing target, so one question is expected, and the script
    // holds only one step to answer it.
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(dialog.Failures(), (std::vector<std::wstring>{L"scan.old.bmp", L"photo.jpeg"}));
    EXPECT_EQ(qmtest::Ui().messageBoxes, 1);
    EXPECT_NE(qmtest::Ui().lastText.find(L"photo.jpeg"), std::wstring::npos) << qmtest::Narrow(qmtest::Ui().lastText);
    // Lists everything on the volume: the picture that fitted, the filler and the file that was to
    // be replaced. A partial or temporary file would be an extra entry.
    EXPECT_EQ(qmtest::FolderNames(volume.path()), (std::vector<std::wstring>{c.written, L"filler", c.replaced}));
    std::vector<unsigned char> kept = qmtest::ReadFileBytes(volume.File(c.replaced));
    // The answer was yes, yet the old content must remain, so the existing file may be given up
    // only once its replacement has been written completely.
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
    EXPECT_FALSE(qmtest::FileExists(volume.File(c.missing)));
    // 40 by 30 pixels with three channels make 3600 bytes, so even uncompressed pixel data of this
    // size is below the 4096 bytes that were free.
    EXPECT_EQ(RgbOf(volume.File(c.written)).size(), 40u * 30u * 3u);
  }
}

// Only the last dot of the file name starts the extension: scan.old.bmp keeps "scan.old", and the
// dot in the folder a.b is ignored, so noext simply gains .ras.
TEST_F(ConvertWorkerTest, TargetNames) {
  struct Case {
    const wchar_t* source;
    const wchar_t* extension;
    const wchar_t* name;
  } cases[] = {
      {L"C:\\a\\IMG_0001.JPG", L".png", L"IMG_0001.png"}, {L"C:\\a\\scan.old.bmp", L".tif", L"scan.old.tif"},
      {L"C:\\a\\README", L".bmp", L"README.bmp"},          {L"C:\\a.b\\photo.jpeg", L".jpg", L"photo.jpg"},
      {L"C:\\a.b\\noext", L".ras", L"noext.ras"},
  };
  for (const Case& c : cases) EXPECT_EQ(CConvertProgressDialog::TargetName(c.source, c.extension), c.name);
}

TEST_F(ConvertWorkerTest, TargetPathTooLongIsRefusedNotCut) {
  qmtest::TempDir target;
  // An existing folder named by a path that leaves no room for the name.
  std::wstring deep = target.path();
  while (deep.size() < 252) deep += L"\\.";
  ASSERT_NE(GetFileAttributesW(deep.c_str()), INVALID_FILE_ATTRIBUTES);
  CConvertProgressDialog dialog;
  EXPECT_EQ(Convert(4, deep, {L"IMG_0001.JPG"}, {}, &dialog), IDABORT);
  EXPECT_EQ(dialog.Failures(), std::vector<std::wstring>{L"IMG_0001.JPG"});
  // Nothing may appear in the folder, since a path cut to fit would have created a file under a
  // shortened name.
  EXPECT_TRUE(qmtest::FolderNames(target.path()).empty());
}

}  // namespace
