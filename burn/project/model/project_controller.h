// CProjectController: runs the burn project of the disc view. It starts a
// data project with its disc label, sets up the list's columns, carries out
// the views' New Folder, Rename and Delete commands, keeps the space meter in
// step with what is removed (the adder keeps it for what is added), and
// serves the burning actions: the project type, the file set, the verify
// of a written disc. One global object; the commands run on the interface
// thread, the burning calls on the burn's worker while the browser is
// disabled.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "actions/burn_services.h"
#include "model/project_tree.h"

class CSpaceMeter;

class CProjectController {
 public:
  enum ProjectType { kNone = -1, kData = 0, kAudio = 1, kMixed = 2 };
  enum Focus { kTreeFocus = 0, kListFocus = 1 };
  static constexpr UINT kNewFolderCommand = 32787;
  static constexpr UINT kRenameCommand = 32790;
  static constexpr UINT kRemoveCommand = 32791;
  // The header's private message: sort arrow on column wParam, lParam 0
  // ascending.
  static constexpr UINT kSetSortColumnMessage = WM_APP + 14;

  void AttachViews(CSpaceMeter* meter, HWND listView, HWND treeView);
  // Starts an empty data project labelled with the local time; the meter
  // shows the 80-minute CD (or 4.38 GB DVD) with nothing used.
  void NewDataProject(bool dvd);
  // The same with a given start time (the label is made from it).
  void NewDataProjectAt(bool dvd, const SYSTEMTIME& now);
  // Starts a project of any type. The program starts data projects only;
  // audio and mixed projects (the root's files are the tracks, or a data
  // folder named by the label beside an "Audio" folder of tracks) are what
  // the burning engine's audio paths take. An audio project's sizes are
  // milliseconds (the meter counts time), a mixed project's bytes.
  void NewProjectAt(int type, bool dvd, const SYSTEMTIME& now);

  int GetProjectType() const { return projectType_; }
  int GetViewMode() const { return columnSet_; }
  CProjectNode* GetMixDataNode() const { return mixData_; }
  CProjectNode* GetMixAudioNode() const { return mixAudio_; }
  CProjectNode* GetSelectedNode() const { return selected_; }
  void SetSelectedNode(CProjectNode* node) { selected_ = node; }
  void SetTreeFocus() { focus_ = kTreeFocus; }
  void SetListFocus() { focus_ = kListFocus; }
  int GetFocus() const { return focus_; }
  CSpaceMeter* SpaceMeter() const { return meter_; }
  void OnDataFolderSelected();
  void OnAudioFolderSelected();
  void OnListSelectionChanged(int) {}
  void OnFolderSelected(CProjectNode*) {}

  // The disc view's commands.
  LRESULT OnNewFolder(WORD, WORD, HWND, BOOL&);
  LRESULT OnRename(WORD, WORD, HWND, BOOL&);
  LRESULT OnDelete(WORD, WORD, HWND, BOOL&);
  // The folder made by the last OnNewFolder (for callers that go on with it).
  CProjectNode* LastNewFolder() const { return lastNewFolder_; }

  // Takes an item out before the adder puts a new one of its name in; the
  // meter loses its size (a folder's: everything below it).
  bool RemoveReplacedItem(CProjectNode* node, CProjectItem* item);

  // Compares every file of the project with the disc in `drive` ("E:"),
  // whose paths the image writer put in `files` (project path -> disc path).
  bool VerifyDisc(wlcore::Progress* progress, const std::wstring& drive,
                  const std::map<std::wstring, std::wstring>& files);
  void GetTrackPaths(std::vector<const wchar_t*>* paths);

  // Before a burn (the browser's burn command): a project bigger than the
  // disc size chosen in the space meter asks whether to go on anyway (text
  // 203, a warning with OK and Cancel). True to go on.
  bool ConfirmProjectFits(HWND owner);
  // Before any burn: a project with folders deeper than the disc's file
  // system holds (they would be left out of the disc with only a warning
  // each) names the first of them and asks whether to go on (text 43, OK
  // and Cancel). True to go on.
  bool ConfirmProjectDepth(HWND owner);

  // The meter, when attached: subtract / add and repaint.
  void MeterSubtract(uint64_t bytes);
  void MeterAdd(uint64_t bytes);

 private:
  void SetColumns(int set);
  void DeleteColumns();
  void DeleteFolder(CProjectNode* node);
  void DeleteSelectedRows();
  CProjectNode* NewFolderIn(CProjectNode* target);
  // The first folder (depth first, in project order) below level `limit`
  // (the disc's root is level 1); its level goes to `level`.
  CProjectNode* FirstTooDeepFolder(int limit, int* level) const;
  CProjectNode* NewFolderNamed(CProjectNode* target, const std::wstring& name, int image);

  int projectType_ = kNone;
  int columnSet_ = -1;
  int focus_ = kTreeFocus;
  CProjectNode* selected_ = nullptr;
  CSpaceMeter* meter_ = nullptr;
  HWND listView_ = nullptr;
  HWND treeView_ = nullptr;
  CProjectNode* mixData_ = nullptr;
  CProjectNode* mixAudio_ = nullptr;
  CProjectNode* lastNewFolder_ = nullptr;
};

extern CProjectController g_projectController;

// What the burning actions see of the project: the controller's project
// through the engine's interface. Installed once (InstallBurnProject).
class ProjectForBurning : public BurnProject {
 public:
  int GetProjectType() override;
  std::wstring DataNodeName() override;
  void BuildFileSet(wlfilesystem::FileSet* set, bool dataNode, size_t prefixLength) override;
  void CollectAudioTracks(std::vector<std::wstring>* tracks) override;
  bool DecodeTrack(const std::wstring& track, const std::wstring& wavePath, wlcore::Progress* progress) override;
  bool HasCompleteCdText() override;
  bool SaveCdText(const std::wstring& path) override;
  void VerifyDisc(wlcore::Progress* progress, const std::wstring& driveRoot,
                  const std::map<std::wstring, std::wstring>& files) override;
};

// Makes the project the one the burning actions burn.
void InstallBurnProject();

// The shell's type name for a path (a folder's when `folder`), asked by name
// only; empty when the shell gives none.
std::wstring ShellTypeName(const std::wstring& path, bool folder);
// The current local time as DOS date and time.
void NowAsDos(uint16_t* date, uint16_t* time);

// Renames a file or folder of `folder` in place. Refused (false, nothing
// changed) when the name is empty, holds '/' or '\', or another entry of the
// folder already has it: two entries of one name would merge on the disc and
// one would be lost. A name longer than 259 characters is cut. A folder's
// contents follow its new name; a file's type name follows its extension.
bool RenameProjectItem(CProjectNode* folder, CProjectItem* item, const std::wstring& name);
constexpr size_t kMaxItemName = 259;
// The items of the list's selected rows, in row order.
std::vector<CProjectItem*> SelectedListItems(HWND list);
