// A burn project with real views: a hidden host window holding a tree view,
// a list view and a space meter, attached to the global tree and controller
// the way the disc view attaches them, and a fresh data project.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/progress.h"
#include "model/project_controller.h"
#include "model/project_tree.h"
#include "views/space_meter.h"

class ProjectViews {
 public:
  explicit ProjectViews(bool withViews = true);
  ~ProjectViews();
  ProjectViews(const ProjectViews&) = delete;
  ProjectViews& operator=(const ProjectViews&) = delete;

  HWND host = nullptr, tree = nullptr, list = nullptr;
  CSpaceMeter meter;

  CProjectNode* Root() const { return g_projectTree.GetRootNode(); }
  // The names of the list's rows, in row order (from the items they carry).
  std::vector<std::wstring> Rows() const;
  // The texts of the tree entries under `node`'s entry.
  std::vector<std::wstring> TreeChildren(const CProjectNode* node) const;
  void SelectRows(const std::vector<int>& rows);
};

// Adds a file item (no disk file) of a size to a folder, as the adder would.
CProjectItem* AddTestFile(CProjectNode* folder, const std::wstring& name, uint64_t size,
                          const std::wstring& fullPath = L"");
CProjectNode* AddTestFolder(CProjectNode* folder, const std::wstring& name);
// Names of a folder's sub-folders and then files, in list order.
std::vector<std::wstring> Contents(const CProjectNode* folder);

// A progress object that keeps each event as "TYPE text" and each percentage.
struct RecordedEvents : wlcore::Progress {
  void SetStatus(const wchar_t*, ...) override {}
  void SetProgress(uint8_t percent) override { percents.push_back(percent); }
  void Notify(int type, const wchar_t* format, ...) override;
  bool IsCanceled() override { return false; }
  std::vector<std::wstring> lines;
  std::vector<int> percents;
};
