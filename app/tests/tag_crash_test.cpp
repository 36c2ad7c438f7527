// A tagging session killed at random points: a child process (this program,
// running the disabled session test) tags and untags pictures in a catalogue
// and logs each finished change; its file layer ends the process at a chosen
// write (TerminateProcess, as a crash would), inside a flush or between two.
// Reopened, the catalogue must hold every change that finished before the
// kill (each one flushes), plus at most the one under way, with each tagged
// item's path intact, and the application must report that it rolled back.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/catalog/catalog_recovery.h"
#include "app/tags/tag_catalog.h"
#include "tests/support/qmtest.h"

namespace {

constexpr int kFolders = 4;
constexpr int kChanges = 160;

// Writes, flushes and resizes of the catalogue and of its journal, counted
// together; the kill-th of them ends the process before it happens.
std::atomic<int> g_calls{0};
int g_killAt = 0;

class KillingFile : public nDB::File {
 public:
  int32_t Write(const void* buffer, uint32_t count) override {
    Step();
    return nDB::File::Write(buffer, count);
  }
  bool Flush() override {
    Step();
    return nDB::File::Flush();
  }
  bool SetSize(int64_t size) override {
    Step();
    return nDB::File::SetSize(size);
  }

 private:
  static void Step() {
    if (++g_calls == g_killAt) TerminateProcess(GetCurrentProcess(), 9);
  }
};

std::wstring Env(const wchar_t* name) {
  wchar_t value[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
  return n && n < MAX_PATH ? std::wstring(value, n) : std::wstring();
}

void AppendLine(const std::wstring& path, const std::string& line) {
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  WriteFile(h, line.data(), DWORD(line.size()), &done, nullptr);
  CloseHandle(h);
}

std::wstring PicturePath(int n) { return L"C:\\Pictures\\Trip \u00e9t\u00e9\\IMG_" + std::to_wstring(n) + L".jpg"; }

// One change of the session, the same list in the child and in the check.
struct Change {
  bool add;
  int folder;  // index into the session's folders
  int pick;    // remove: which of the folder's items (modulo their count)
};

std::vector<Change> SessionChanges() {
  std::mt19937 rng(86);
  std::vector<Change> changes;
  for (int i = 0; i < kChanges; i++) {
    changes.push_back({rng() % 4 != 0, int(rng() % kFolders), int(rng() % 1000)});
  }
  return changes;
}

// Folder id -> item ids (in order) and item id -> path, as the log says.
struct Model {
  std::map<int32_t, std::vector<int32_t>> folders;
  std::map<int32_t, std::wstring> paths;
  size_t changes = 0;  // finished changes of SessionChanges()
};

}  // namespace

// The child's session: folders first, then the changes; every finished change
// is logged as "F <folder id>", "A <folder> <item> <picture>", "R <folder>
// <item>", or "S" for a removal that found its folder empty.
TEST(TagSessionChild, DISABLED_Run) {
  const std::wstring path = Env(L"QM_TAG_SESSION_FILE");
  const std::wstring log = Env(L"QM_TAG_SESSION_LOG");
  ASSERT_FALSE(path.empty());
  g_killAt = _wtoi(Env(L"QM_TAG_SESSION_KILL").c_str());
  KillingFile file, journal;
  CTagCatalog catalog;
  catalog.GetPageFile().UseFile(&file);
  catalog.GetPageFile().UseJournal(&journal);
  ASSERT_TRUE(catalog.Create(L"Tags", path.c_str()));
  std::vector<int32_t> folders;
  for (int i = 0; i < kFolders; i++) {
    int32_t id = catalog.AddFolder(0, (L"Tag " + std::to_wstring(i)).c_str());
    ASSERT_GE(id, 0);
    folders.push_back(id);
    AppendLine(log, "F " + std::to_string(id) + "\n");
  }
  int picture = 0;
  for (const Change& c : SessionChanges()) {
    int32_t folder = folders[size_t(c.folder)];
    if (c.add) {
      int32_t item = catalog.AddItem(folder, PicturePath(picture++).c_str(), false);
      ASSERT_GE(item, 0);
      AppendLine(log, "A " + std::to_string(folder) + " " + std::to_string(item) + " " +
                          std::to_string(picture - 1) + "\n");
    } else {
      CTagFolder f;
      ASSERT_TRUE(catalog.GetFolder(folder, &f));
      if (f.itemIds.empty()) {
        AppendLine(log, "S\n");
        continue;
      }
      int32_t item = f.itemIds[size_t(c.pick) % f.itemIds.size()];
      ASSERT_TRUE(catalog.RemoveItem(folder, item, false));
      AppendLine(log, "R " + std::to_string(folder) + " " + std::to_string(item) + "\n");
    }
  }
  catalog.Close();
  AppendLine(log, "calls " + std::to_string(g_calls.load()) + "\n");
}

namespace {

Model ReadLog(const std::wstring& log, int* calls) {
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(log);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  Model model;
  std::string kind;
  while (in >> kind) {
    int32_t folder = 0, item = 0, picture = 0;
    if (kind == "F") {
      in >> folder;
      model.folders[folder];
    } else if (kind == "A") {
      in >> folder >> item >> picture;
      model.folders[folder].push_back(item);
      model.paths[item] = PicturePath(picture);
      model.changes++;
    } else if (kind == "R") {
      in >> folder >> item;
      std::erase(model.folders[folder], item);
      model.paths.erase(item);
      model.changes++;
    } else if (kind == "S") {
      model.changes++;
    } else if (kind == "calls") {
      in >> *calls;
    }
  }
  return model;
}

// Runs the child session; kill 0 lets it finish. The child's exit code.
DWORD RunSession(const std::wstring& path, const std::wstring& log, int kill) {
  SetEnvironmentVariableW(L"QM_TAG_SESSION_FILE", path.c_str());
  SetEnvironmentVariableW(L"QM_TAG_SESSION_LOG", log.c_str());
  SetEnvironmentVariableW(L"QM_TAG_SESSION_KILL", std::to_wstring(kill).c_str());
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(exe) +
                         L"\" --gtest_filter=TagSessionChild.DISABLED_Run --gtest_also_run_disabled_tests";
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return DWORD(-1);
  CloseHandle(pi.hThread);
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return code;
}

// The catalogue matches the model, except that the folder of the change under
// way at the kill may already hold that change.
void ExpectModel(CTagCatalog& catalog, const Model& done, const Change* next) {
  for (const auto& [id, items] : done.folders) {
    CTagFolder folder;
    ASSERT_TRUE(catalog.GetFolder(id, &folder)) << "folder " << id << " lost";
    std::vector<int32_t> got = folder.itemIds;
    if (got != items) {
      // Only one change can be half-known: one item more or one fewer.
      ASSERT_NE(next, nullptr) << "folder " << id << " differs after a finished session";
      std::vector<int32_t> missing, extra;
      std::vector<int32_t> sortedGot = got, sortedItems = items;
      std::sort(sortedGot.begin(), sortedGot.end());
      std::sort(sortedItems.begin(), sortedItems.end());
      std::set_difference(sortedItems.begin(), sortedItems.end(), sortedGot.begin(), sortedGot.end(),
                          std::back_inserter(missing));
      std::set_difference(sortedGot.begin(), sortedGot.end(), sortedItems.begin(), sortedItems.end(),
                          std::back_inserter(extra));
      EXPECT_TRUE((next->add && missing.empty() && extra.size() == 1) ||
                  (!next->add && missing.size() == 1 && extra.empty()))
          << "folder " << id << ": " << missing.size() << " flushed tags lost, " << extra.size() << " extra";
      continue;
    }
    for (int32_t item : items) {
      std::wstring name;
      ASSERT_TRUE(catalog.GetItemName(item, &name)) << "item " << item << " lost";
      EXPECT_EQ(name, done.paths.at(item));
    }
  }
}

TEST(TagCrashTest, EveryTagFlushedBeforeAKillSurvivesTheRestart) {
  qmtest::TempDir dir;
  int total = 0;
  {
    std::wstring path = dir.File(L"whole.qpo"), log = dir.File(L"whole.log");
    ASSERT_EQ(RunSession(path, log, 0), 0u);
    Model model = ReadLog(log, &total);
    ASSERT_GT(total, 500);
    CTagCatalog catalog;
    ASSERT_TRUE(catalog.Open(path.c_str()));
    EXPECT_FALSE(catalog.WasRolledBack());
    ExpectModel(catalog, model, nullptr);
    catalog.Close();
    EXPECT_FALSE(qmtest::FileExists(path + L"-journal")) << "a clean close removes the journal";
  }
  const std::vector<Change> changes = SessionChanges();
  std::mt19937 rng(20261217);
  int rolledBack = 0;
  for (int run = 0; run < 24; run++) {
    int kill = 1 + int(rng() % uint32_t(total));
    SCOPED_TRACE("kill at file call " + std::to_string(kill));
    std::wstring path = dir.File(L"kill" + std::to_wstring(run) + L".qpo");
    std::wstring log = dir.File(L"kill" + std::to_wstring(run) + L".log");
    ASSERT_EQ(RunSession(path, log, kill), 9u);
    int unused = 0;
    Model done = ReadLog(log, &unused);
    if (done.folders.size() < size_t(kFolders)) continue;  // killed while the folders were made
    // The change under way at the kill, if any.
    const Change* next = done.changes < changes.size() ? &changes[done.changes] : nullptr;
    CTagCatalog catalog;
    ASSERT_TRUE(catalog.Open(path.c_str())) << "the catalogue was refused after the kill";
    rolledBack += catalog.WasRolledBack();
    ExpectModel(catalog, done, next);
    catalog.Close();
    // Rolled back once: the next open finds a clean file.
    CTagCatalog again;
    ASSERT_TRUE(again.Open(path.c_str()));
    EXPECT_FALSE(again.WasRolledBack());
  }
  EXPECT_GT(rolledBack, 12) << "most kills land between a change and its flush";
}

TEST(TagCrashTest, TheApplicationReportsARolledBackCatalogue) {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"Tag.qpo"), log = dir.File(L"session.log"), trace = dir.File(L"trace.txt");
  int total = 0;
  ASSERT_EQ(RunSession(path, log, 0), 0u);
  ReadLog(log, &total);
  ASSERT_EQ(RunSession(dir.File(L"killed.qpo"), dir.File(L"killed.log"), total / 2), 9u);
  SetEnvironmentVariableW(L"QM_TRACE_FILE", trace.c_str());
  ASSERT_TRUE(theApp.OpenTagCatalog(dir.File(L"killed.qpo").c_str(), false, L"Tags"));
  ASSERT_TRUE(theApp.OpenTagCatalog(path.c_str(), false, L"Tags"));
  theApp.CloseTagCatalogs();
  SetEnvironmentVariableW(L"QM_TRACE_FILE", nullptr);
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(trace);
  std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("tag-recovery"), std::string::npos) << text;
  EXPECT_NE(text.find("killed.qpo"), std::string::npos) << text;
  EXPECT_EQ(text.find("Tag.qpo"), std::string::npos) << "a clean catalogue is not reported: " << text;
}

// A catalogue killed between flushes by a build that kept no journal (the
// journal removed here) is salvaged from its last flush: it opens again, the
// trace reports it, and what it holds is what the session stored.
TEST(TagCrashTest, ACatalogueLeftWithoutAJournalIsSalvaged) {
  qmtest::TempDir dir;
  int total = 0;
  ASSERT_EQ(RunSession(dir.File(L"whole.qpo"), dir.File(L"whole.log"), 0), 0u);
  ReadLog(dir.File(L"whole.log"), &total);
  std::wstring path, log;
  // A kill point that leaves the file marked (not one just after a flush).
  for (int kill = total / 2; kill < total && path.empty(); kill += 7) {
    std::wstring p = dir.File(L"k" + std::to_wstring(kill) + L".qpo");
    ASSERT_EQ(RunSession(p, p + L".log", kill), 9u);
    DeleteFileW((p + L"-journal").c_str());
    if (IsMarkedDatabaseFile(p.c_str())) path = p, log = p + L".log";
  }
  ASSERT_FALSE(path.empty());
  int unused = 0;
  Model done = ReadLog(log, &unused);
  const std::wstring trace = dir.File(L"trace.txt");
  SetEnvironmentVariableW(L"QM_TRACE_FILE", trace.c_str());
  ASSERT_TRUE(theApp.OpenTagCatalog(path.c_str(), false, L"Tags"));
  theApp.CloseTagCatalogs();
  SetEnvironmentVariableW(L"QM_TRACE_FILE", nullptr);
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(trace);
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("salvaged from the last flush"), std::string::npos);
  CTagCatalog catalog;
  ASSERT_TRUE(catalog.Open(path.c_str()));
  CTagFolder root;
  ASSERT_TRUE(catalog.GetRootFolder(&root));
  size_t kept = 0;
  for (const auto& [id, items] : done.folders) {
    CTagFolder folder;
    if (!catalog.GetFolder(id, &folder)) continue;
    for (int32_t item : folder.itemIds) {
      std::wstring name;
      if (!catalog.GetItemName(item, &name)) continue;
      // Never a path the session did not store under that id.
      const auto it = done.paths.find(item);
      if (it != done.paths.end()) EXPECT_EQ(name, it->second);
      kept++;
    }
  }
  EXPECT_GT(kept, 0u) << "nothing of the last flush was kept";
}

}  // namespace
