// The project controller's commands and verification, and the adder that
// brings files and folders from disk and moves items between folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <thread>
#include <vector>

#include "actions/action_manager.h"
#include "core/file.h"
#include "core/text.h"
#include "core/translation.h"
#include "drive/project_settings.h"
#include "model/project_adder.h"
#include "project_fixture.h"
#include "seams/seams.h"
#include "support/qmtest.h"
#include "views/disc_burn.h"

using Names = std::vector<std::wstring>;

namespace {

// Answers the replace question with queued buttons and counts the questions.
struct ReplaceAnswers {
  ReplaceAnswers() { previous = qm::seams::SetModalHook(Answer); }
  ~ReplaceAnswers() {
    qm::seams::SetModalHook(previous);
    queue().clear();
  }
  static std::deque<INT_PTR>& queue() {
    static std::deque<INT_PTR> q;
    return q;
  }
  static int& asked() {
    static int n = 0;
    return n;
  }
  static bool Answer(const wchar_t* what, HWND, INT_PTR* result) {
    if (std::wstring(what) != L"confirm file replace") return false;
    ++asked();
    *result = queue().empty() ? IDCANCEL : queue().front();
    if (!queue().empty()) queue().pop_front();
    return true;
  }
  qm::seams::ModalHook previous;
};

void MakeFile(const std::wstring& path, size_t bytes, char fill = 'x') {
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string(bytes, fill)));
}

void Command(UINT id) {
  BOOL handled = TRUE;
  if (id == CProjectController::kNewFolderCommand) g_projectController.OnNewFolder(0, WORD(id), nullptr, handled);
  if (id == CProjectController::kRemoveCommand) g_projectController.OnDelete(0, WORD(id), nullptr, handled);
}

}  // namespace

TEST(ProjectController, NewProjectLabelsTheRootAndResetsTheMeter) {
  ProjectViews views;
  SYSTEMTIME t{};
  t.wYear = 2026, t.wMonth = 12, t.wDay = 12, t.wHour = 9, t.wMinute = 5;
  g_projectController.NewDataProjectAt(false, t);
  EXPECT_EQ(g_projectSettings.Label, L"261212_0905");
  wchar_t text[64] = {};
  TVITEMW item{};
  item.mask = TVIF_TEXT;
  item.hItem = views.Root()->treeItem;
  item.pszText = text;
  item.cchTextMax = 64;
  TreeView_GetItem(views.tree, &item);
  EXPECT_STREQ(text, L"261212_0905");
  EXPECT_EQ(TreeView_GetSelection(views.tree), views.Root()->treeItem);
  EXPECT_EQ(views.meter.UsedSize(), 0u);
  EXPECT_EQ(views.meter.Capacity(), 737148928u);
  EXPECT_EQ(g_projectController.GetProjectType(), CProjectController::kData);
  HWND header = ListView_GetHeader(views.list);
  ASSERT_EQ(Header_GetItemCount(header), 5);
  EXPECT_TRUE(GetWindowLongPtrW(views.list, GWL_STYLE) & LVS_EDITLABELS);
}

TEST(ProjectController, NewFoldersAreNumberedAndNumbersComeBack) {
  ProjectViews views;
  g_projectController.SetTreeFocus();
  Command(CProjectController::kNewFolderCommand);
  Command(CProjectController::kNewFolderCommand);
  Command(CProjectController::kNewFolderCommand);
  EXPECT_EQ(Contents(views.Root()), (Names{L"New Folder/", L"New Folder (2)/", L"New Folder (3)/"}));
  EXPECT_EQ(views.Rows(), (Names{L"New Folder", L"New Folder (2)", L"New Folder (3)"}));
  // Delete "(2)" through its list row: the next new folder takes its name.
  g_projectController.SetListFocus();
  views.SelectRows({1});
  Command(CProjectController::kRemoveCommand);
  Command(CProjectController::kNewFolderCommand);
  EXPECT_EQ(Contents(views.Root()), (Names{L"New Folder/", L"New Folder (3)/", L"New Folder (2)/"}));
  EXPECT_EQ(views.Root()->children.back()->item.GetFilePath(), L"/");
}

TEST(ProjectController, DeleteKeepsTheMeterInStep) {
  ProjectViews views;
  CProjectNode* a = AddTestFolder(views.Root(), L"a");
  AddTestFile(a, L"one", 100);
  AddTestFile(AddTestFolder(a, L"sub"), L"two", 50);
  AddTestFile(views.Root(), L"loose", 7);
  ASSERT_EQ(views.meter.UsedSize(), 157u);
  // The root cannot be deleted.
  g_projectController.SetTreeFocus();
  g_projectController.SetSelectedNode(views.Root());
  Command(CProjectController::kRemoveCommand);
  EXPECT_EQ(views.meter.UsedSize(), 157u);
  EXPECT_EQ(views.Root()->children.size(), 1u);
  // A folder's row takes everything below it off the meter.
  g_projectTree.RefreshListView();
  g_projectController.SetListFocus();
  views.SelectRows({0});
  Command(CProjectController::kRemoveCommand);
  EXPECT_EQ(views.meter.UsedSize(), 7u);
  EXPECT_EQ(views.Rows(), Names{L"loose"});
  EXPECT_EQ(g_projectController.GetFocus(), CProjectController::kListFocus);
  // A locked item stays.
  views.Root()->files[0]->flags |= kItemLocked;
  views.SelectRows({0});
  Command(CProjectController::kRemoveCommand);
  EXPECT_EQ(views.Rows(), Names{L"loose"});
}

TEST(ProjectController, AProjectBiggerThanTheDiscAsksBeforeABurn) {
  ProjectViews views;
  AddTestFile(views.Root(), L"big.iso", views.meter.Capacity());
  qmtest::Ui().messageBoxes = 0;
  EXPECT_TRUE(g_projectController.ConfirmProjectFits(nullptr));  // exactly full fits
  EXPECT_EQ(qmtest::Ui().messageBoxes, 0);
  AddTestFile(views.Root(), L"one more", 1);
  qmtest::SetMessageBoxAnswer(IDCANCEL);
  EXPECT_FALSE(g_projectController.ConfirmProjectFits(nullptr));
  EXPECT_EQ(qmtest::Ui().lastText, L"The data may not fit on the current disc.");
  qmtest::SetMessageBoxAnswer(IDOK);
  EXPECT_TRUE(g_projectController.ConfirmProjectFits(nullptr));
  qmtest::SetMessageBoxAnswer(IDCANCEL);
  // Nothing of the project was touched by asking.
  EXPECT_EQ(Contents(views.Root()).size(), 2u);
}

// The Burn button starts nothing when the user declines: Cancel to the
// question about a drive burn of a project bigger than the chosen disc, or
// no file name for an image. The window that asked stays enabled.
TEST(ProjectController, BurnStartsNothingWhenTheUserDeclines) {
  ProjectViews views;
  AddTestFile(views.Root(), L"big.iso", views.meter.Capacity() + 1);
  static int fileAnswer = 0;
  auto* previousChooser = CActionManager::ChooseImageFile;
  CActionManager::ChooseImageFile = [](HWND, std::wstring*) { return fileAnswer; };
  const struct {
    RecorderEntry recorder;
    const wchar_t* question;
  } cases[] = {{RecorderEntry{RecorderEntry::kDrive, 0, 1}, L"The data may not fit on the current disc."},
               {RecorderEntry{RecorderEntry::kImageRecorder, 0, 0}, L""}};
  for (const auto& c : cases) {
    qmtest::Ui() = {};
    qmtest::SetMessageBoxAnswer(IDCANCEL);
    g_actionManager.hostAdapter = g_actionManager.target = -1;
    EXPECT_FALSE(StartDiscBurn(views.host, c.recorder));
    EXPECT_EQ(c.question, qmtest::Ui().lastText);
    EXPECT_EQ(0, CActionManager::RunningWorkers());
    EXPECT_TRUE(IsWindowEnabled(views.host));
    EXPECT_EQ(-1, g_actionManager.hostAdapter) << "the drive is set only for a burn that starts";
  }
  CActionManager::ChooseImageFile = previousChooser;
}

// Folders below the disc's depth limit would be left out of the disc with
// only a warning each: every burn asks first, naming the first of them. A
// project just within the limit burns without a question.
TEST(ProjectController, FoldersTooDeepForTheDiscAskBeforeABurn) {
  ProjectViews views;
  static int imageAsked = 0;
  auto* previousChooser = CActionManager::ChooseImageFile;
  CActionManager::ChooseImageFile = [](HWND, std::wstring*) {
    ++imageAsked;
    return 0;
  };
  CProjectNode* folder = views.Root();
  for (int level = 2; level <= 8; ++level) folder = AddTestFolder(folder, std::to_wstring(level));
  AddTestFile(folder, L"deepest.txt", 10);
  const RecorderEntry image{RecorderEntry::kImageRecorder, 0, 0};
  qmtest::Ui() = {};
  imageAsked = 0;
  EXPECT_FALSE(StartDiscBurn(views.host, image));
  EXPECT_EQ(qmtest::Ui().messageBoxes, 0) << "level 8 is on the disc";
  EXPECT_EQ(imageAsked, 1);

  AddTestFolder(AddTestFolder(folder, L"9"), L"10");
  const struct {
    RecorderEntry recorder;
    int answer, images;
  } cases[] = {{image, IDCANCEL, 0}, {RecorderEntry{RecorderEntry::kDrive, 0, 1}, IDCANCEL, 0}, {image, IDOK, 1}};
  for (const auto& c : cases) {
    qmtest::Ui() = {};
    qmtest::SetMessageBoxAnswer(c.answer);
    imageAsked = 0;
    EXPECT_FALSE(StartDiscBurn(views.host, c.recorder));
    EXPECT_EQ(qmtest::Ui().messageBoxes, 1);
    EXPECT_EQ(qmtest::Ui().lastText,
              L"The directory structure is too deep for '/2/3/4/5/6/7/8/9/' (9), maximum allowed depth is 8.");
    EXPECT_EQ(imageAsked, c.images);
    EXPECT_EQ(0, CActionManager::RunningWorkers());
  }
  qmtest::SetMessageBoxAnswer(IDCANCEL);
  // Deep folders allowed: nothing to ask.
  g_projectSettings.DeepDirs = true;
  qmtest::Ui() = {};
  EXPECT_FALSE(StartDiscBurn(views.host, image));
  EXPECT_EQ(qmtest::Ui().messageBoxes, 0);
  g_projectSettings.DeepDirs = false;
  CActionManager::ChooseImageFile = previousChooser;
}

TEST(ProjectController, RenameNeverMergesTwoEntries) {
  ProjectViews views;
  CProjectNode* docs = AddTestFolder(views.Root(), L"docs");
  CProjectNode* pics = AddTestFolder(views.Root(), L"pics");
  CProjectItem* inside = AddTestFile(docs, L"readme.txt", 4);
  CProjectItem* file = AddTestFile(views.Root(), L"notes.txt", 1);
  AddTestFile(views.Root(), L"other.txt", 1);
  struct Case {
    CProjectItem* item;
    const wchar_t* name;
  } refused[] = {
      {&docs->item, L"pics"},  {file, L"other.txt"}, {file, L"docs"},   {&pics->item, L"notes.txt"},
      {file, L"notes.txt"},    {file, L""},          {file, L"a/b"},    {file, L"a\\b"},
  };
  for (const Case& c : refused) {
    const std::wstring before = c.item->GetFileName();
    EXPECT_FALSE(RenameProjectItem(views.Root(), c.item, c.name)) << c.name;
    EXPECT_EQ(c.item->GetFileName(), before);
  }
  EXPECT_EQ(Contents(views.Root()).size(), 4u);
  // Case differs: another name.
  EXPECT_TRUE(RenameProjectItem(views.Root(), file, L"NOTES.TXT"));
  // A folder's contents follow its new name, also in the file set.
  g_projectTree.ShowFolder(L"/docs/");
  EXPECT_TRUE(RenameProjectItem(views.Root(), &docs->item, L"papers"));
  EXPECT_EQ(inside->GetFilePath(), L"/papers/");
  EXPECT_EQ(g_projectTree.GetCurrentPath(), L"/papers/");
  EXPECT_TRUE(RenameProjectItem(views.Root(), file, std::wstring(300, L'n')));
  EXPECT_EQ(file->GetFileName().size(), kMaxItemName);
}

TEST(ProjectController, VerifyCountsEachMismatchOnceAndGoesOn) {
  using Events = RecordedEvents;
  ProjectViews views;
  {
    Events empty;
    EXPECT_TRUE(g_projectController.VerifyDisc(&empty, L"C:", {}));
    EXPECT_EQ(empty.lines, (Names{L"0 Started disc verification.", L"0 Done verifying disc. No errors found."}));
  }
  qmtest::TempDir disk, disc;
  MakeFile(disk.File(L"same.txt"), 100, 'a');
  MakeFile(disk.File(L"differs.txt"), 100, 'b');
  MakeFile(disk.File(L"last.txt"), 10, 'c');
  MakeFile(disc.File(L"SAME.TXT"), 100, 'a');
  MakeFile(disc.File(L"DIFFERS.TXT"), 100, 'B');
  MakeFile(disc.File(L"LAST.TXT"), 10, 'c');
  AddTestFile(views.Root(), L"same.txt", 100, disk.File(L"same.txt"));
  AddTestFile(views.Root(), L"differs.txt", 100, disk.File(L"differs.txt"));
  AddTestFile(views.Root(), L"last.txt", 10, disk.File(L"last.txt"));
  // The "drive" is the disc folder; the writer's map gives each file's name.
  const std::wstring drive = disc.path();
  std::map<std::wstring, std::wstring> map{
      {L"/same.txt", L"\\SAME.TXT"}, {L"/differs.txt", L"\\DIFFERS.TXT"}, {L"/last.txt", L"\\LAST.TXT"}};
  Events events;
  EXPECT_TRUE(g_projectController.VerifyDisc(&events, drive, map));
  ASSERT_EQ(events.lines.size(), 3u);
  EXPECT_EQ(events.lines[1].rfind(L"2 Read error in '" + drive + L"\\DIFFERS.TXT' (0x", 0), 0u) << events.lines[1];
  EXPECT_EQ(events.lines[2], L"0 Done verifying disc, 1 read error(s) occured.");
  // A file that vanished from the disk ends the verification as a failure.
  DeleteFileW(disk.File(L"last.txt").c_str());
  Events failed;
  EXPECT_FALSE(g_projectController.VerifyDisc(&failed, drive, map));
}

class AdderTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeFile(src.File(L"a.txt"), 1000);
    CreateDirectoryW(src.File(L"photos").c_str(), nullptr);
    MakeFile(src.File(L"photos\\p1.jpg"), 2000);
    MakeFile(src.File(L"photos\\p2.jpg"), 3000);
    CreateDirectoryW(src.File(L"photos\\empty").c_str(), nullptr);
    CreateDirectoryW(src.File(L"more").c_str(), nullptr);
    CreateDirectoryW(src.File(L"more\\photos").c_str(), nullptr);
    MakeFile(src.File(L"more\\photos\\p3.jpg"), 400);
    MakeFile(src.File(L"more\\photos\\p1.jpg"), 5);
  }
  qmtest::TempDir src;
  ProjectViews views;
  ReplaceAnswers answers;
};

TEST_F(AdderTest, FoldersComeWithTheirContentsAndMerge) {
  ReplaceAnswers::asked() = 0;
  {
    CProjectAdder adder;
    EXPECT_TRUE(adder.AddPath(src.File(L"photos"), nullptr));
    EXPECT_TRUE(adder.AddPath(src.File(L"a.txt"), nullptr));
  }
  CProjectNode* photos = g_projectTree.FindChildFolder(views.Root(), L"photos");
  ASSERT_NE(photos, nullptr);
  EXPECT_EQ(Contents(photos), (Names{L"empty/", L"p1.jpg", L"p2.jpg"}));
  EXPECT_EQ(photos->files[0]->GetFilePath(), L"/photos/");
  EXPECT_EQ(views.meter.UsedSize(), 6000u);
  EXPECT_EQ(views.Rows(), (Names{L"photos", L"a.txt"}));
  EXPECT_EQ(views.TreeChildren(views.Root()), Names{L"photos"});
  EXPECT_NE(views.Root()->files[0]->dosDate, 0);
  // The second "photos" merges without a question; its clashing p1.jpg asks
  // (skipped here), p3.jpg comes in.
  ReplaceAnswers::queue() = {CConfirmFileReplaceDlg::kSkip};
  {
    CProjectAdder adder;
    EXPECT_TRUE(adder.AddPath(src.File(L"more\\photos"), nullptr));
  }
  EXPECT_EQ(ReplaceAnswers::asked(), 1);
  EXPECT_EQ(Contents(photos), (Names{L"empty/", L"p1.jpg", L"p2.jpg", L"p3.jpg"}));
  EXPECT_EQ(photos->files[0]->size, 2000u);
  EXPECT_EQ(views.meter.UsedSize(), 6400u);
  // Replacing takes the old size off the meter.
  ReplaceAnswers::queue() = {CConfirmFileReplaceDlg::kReplace};
  {
    CProjectAdder adder;
    adder.AddPath(src.File(L"more\\photos"), nullptr);
  }
  EXPECT_EQ(photos->files.back()->GetFileName(), L"p1.jpg");
  EXPECT_EQ(photos->files.back()->size, 5u);
  EXPECT_EQ(views.meter.UsedSize(), 6400u - 2000u + 5u - 400u + 400u);
}

TEST_F(AdderTest, AnswersForAllHoldForOneOperation) {
  CProjectAdder first;
  for (const wchar_t* name : {L"x1", L"x2", L"x3"}) AddTestFile(views.Root(), name, 1);
  qmtest::TempDir other;
  for (const wchar_t* name : {L"x1", L"x2", L"x3"}) MakeFile(other.File(name), 9);
  ReplaceAnswers::asked() = 0;
  ReplaceAnswers::queue() = {CConfirmFileReplaceDlg::kSkipAllButton};
  for (const wchar_t* name : {L"x1", L"x2", L"x3"}) first.AddPath(other.File(name), nullptr);
  EXPECT_EQ(ReplaceAnswers::asked(), 1);
  for (const auto& f : views.Root()->files) EXPECT_EQ(f->size, 1u);
  // A new operation asks again; replace all then replaces without asking.
  CProjectAdder second;
  ReplaceAnswers::queue() = {CConfirmFileReplaceDlg::kReplaceAllButton};
  for (const wchar_t* name : {L"x1", L"x2", L"x3"}) second.AddPath(other.File(name), nullptr);
  EXPECT_EQ(ReplaceAnswers::asked(), 2);
  for (const auto& f : views.Root()->files) EXPECT_EQ(f->size, 9u);
  EXPECT_EQ(views.meter.UsedSize(), 27u);
}

// A link back up the tree is added as an empty folder and listed no further
// (it would be listed for ever); a link to a folder outside the tree is
// listed like any folder. The links are made by the fixture script.
TEST_F(AdderTest, LinksBackUpTheTreeAreListedOnce) {
  const std::wstring a = qmtest::FixturePath("burn/project", "linkloop/a");
  ASSERT_NE(GetFileAttributesW((a + L"\\b\\up").c_str()), INVALID_FILE_ATTRIBUTES) << "fixture linkloop";
  CProjectAdder adder;
  ASSERT_TRUE(adder.AddPath(a, nullptr));
  CProjectNode* added = g_projectTree.FindChildFolder(views.Root(), L"a");
  ASSERT_NE(added, nullptr);
  CProjectNode* b = g_projectTree.FindChildFolder(added, L"b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Contents(added), (Names{L"b/", L"f.txt"}));
  Names inB = Contents(b);
  std::sort(inB.begin(), inB.end());
  EXPECT_EQ(inB, (Names{L"g.txt", L"side/", L"up/"}));
  EXPECT_EQ(Contents(g_projectTree.FindChildFolder(b, L"side")), Names{L"o.txt"});
  EXPECT_TRUE(Contents(g_projectTree.FindChildFolder(b, L"up")).empty());
  EXPECT_EQ(adder.SkippedLoops(), Names{a + L"\\b\\up"});
}

TEST_F(AdderTest, FilesAndFoldersOfOneName) {
  CProjectNode* folder = AddTestFolder(views.Root(), L"a.txt");
  AddTestFile(folder, L"inside", 70);
  // A file named like a folder asks; yes removes the whole folder first.
  ReplaceAnswers::queue() = {CConfirmFileReplaceDlg::kReplace};
  CProjectAdder adder;
  adder.AddPath(src.File(L"a.txt"), nullptr);
  EXPECT_EQ(Contents(views.Root()), Names{L"a.txt"});
  EXPECT_EQ(views.meter.UsedSize(), 1000u);
  // A folder named like a file goes beside it.
  MoveFileW(src.File(L"photos").c_str(), src.File(L"x").c_str());
  CreateDirectoryW(src.File(L"a.txt.d").c_str(), nullptr);
  qmtest::TempDir again;
  CreateDirectoryW(again.File(L"a.txt").c_str(), nullptr);
  adder.AddPath(again.File(L"a.txt"), nullptr);
  EXPECT_EQ(Contents(views.Root()), (Names{L"a.txt/", L"a.txt"}));
  // A path that does not exist is a file of size 0 and time 0.
  adder.AddPath(src.File(L"gone.bin"), nullptr);
  EXPECT_EQ(views.Root()->files.back()->size, 0u);
  EXPECT_EQ(views.Root()->files.back()->dosDate, 0);
}

TEST_F(AdderTest, MovesAskAndNeverLoseEntries) {
  CProjectNode* a = AddTestFolder(views.Root(), L"a");
  CProjectNode* b = AddTestFolder(a, L"b");
  CProjectItem* f = AddTestFile(a, L"f", 1);
  AddTestFile(b, L"a", 2);  // named like the folder that holds b
  CProjectAdder adder;
  qmtest::Ui().messageBoxes = 0;
  // Onto the folder it is in: silently refused.
  EXPECT_FALSE(adder.MoveItem(a, f, a));
  EXPECT_EQ(qmtest::Ui().messageBoxes, 0);
  // A folder into its own sub-folder is refused before the replace question,
  // so b's file "a" is not replaced for a move that cannot happen.
  ReplaceAnswers::asked() = 0;
  ReplaceAnswers::queue() = {CConfirmFileReplaceDlg::kReplace};
  EXPECT_FALSE(adder.MoveItem(views.Root(), &a->item, b));
  EXPECT_EQ(ReplaceAnswers::asked(), 0);
  EXPECT_EQ(qmtest::Ui().messageBoxes, 1);
  EXPECT_EQ(qmtest::Ui().lastText, GetTranslation(273));
  EXPECT_EQ(Contents(b), Names{L"a"});
  // A move that would replace the folder holding the moved entry is refused.
  CProjectNode* inner = AddTestFolder(a, L"a");
  ReplaceAnswers::queue() = {CConfirmFileReplaceDlg::kReplace};
  EXPECT_FALSE(adder.MoveItem(a, &inner->item, views.Root()));
  EXPECT_EQ(g_projectTree.FindChildFolder(views.Root(), L"a"), a);
  // A plain move.
  EXPECT_TRUE(adder.MoveItem(a, f, b));
  EXPECT_EQ(f->GetFilePath(), L"/a/b/");
  EXPECT_EQ(views.meter.UsedSize(), 3u);
}

TEST_F(AdderTest, ReplaceQuestionShowsBothEntries) {
  CProjectItem* existing = AddTestFile(views.Root(), L"a.txt", 12);
  existing->dosDate = 0x3A21;  // 1 January 2009
  struct Capture {
    static bool Answer(const wchar_t*, HWND, INT_PTR* result) {
      *result = CConfirmFileReplaceDlg::kReplace;
      return true;
    }
  };
  // The texts the dialog fills in for the last question.
  CConfirmFileReplaceDlg question;
  MakeFile(src.File(L"new.bin"), 1536);
  EXPECT_EQ(ModifiedDateText(0x3A21, 0), L"modified: Thursday, 01 January 2009");
  auto previous = qm::seams::SetModalHook(Capture::Answer);
  EXPECT_TRUE(question.AskReplaceFile(src.File(L"new.bin"), existing));
  qm::seams::SetModalHook(previous);
  EXPECT_EQ(question.ExistingSize(), L"12 Bytes");
  EXPECT_EQ(question.ExistingDate(), L"modified: Thursday, 01 January 2009");
  EXPECT_EQ(question.QuestionText().substr(question.QuestionText().rfind(L'\n') + 1), L"a.txt");
  EXPECT_EQ(question.RememberedAnswer(), CConfirmFileReplaceDlg::kAsk);
}

// The icons the question shows are the question's: each showing made new
// ones that nobody destroyed. The dialog is shown for real and answered by a
// thread of the test once it has read the icons from the dialog.
TEST_F(AdderTest, ReplaceQuestionGivesItsIconsBack) {
  CProjectItem* existing = AddTestFile(views.Root(), L"a.txt", 12);
  MakeFile(src.File(L"new.bin"), 1536);
  auto previous = qm::seams::SetModalHook(nullptr);
  std::vector<HICON> shown;
  std::thread answer([&] {
    for (int i = 0; i < 400; ++i, Sleep(25)) {
      HWND dialog = FindWindowW(nullptr, L"Confirm File Replace");
      if (!dialog) continue;
      // Found while it is still being set up, the dialog has no icons yet.
      std::vector<HICON> icons;
      for (int control : {1022, 1023, 1024})
        if (HICON icon = HICON(SendDlgItemMessageW(dialog, control, STM_GETICON, 0, 0))) icons.push_back(icon);
      if (icons.size() < 2 && i < 399) continue;
      shown = icons;
      PostMessageW(dialog, WM_COMMAND, CConfirmFileReplaceDlg::kSkip, 0);
      return;
    }
  });
  CConfirmFileReplaceDlg question;
  EXPECT_FALSE(question.AskReplaceFile(src.File(L"new.bin"), existing));
  answer.join();
  qm::seams::SetModalHook(previous);
  ASSERT_GE(shown.size(), 2u) << "the file icons were not shown";
  for (HICON icon : shown) {
    ICONINFO info{};
    EXPECT_FALSE(GetIconInfo(icon, &info)) << "an icon outlived the question";
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
  }
}

