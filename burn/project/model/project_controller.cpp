/*
 * Starts a burn project, edits its folders, and hands its contents to the burn. Starting a project
 * rebuilds the global project tree, and the controller keeps raw pointers into that tree for the
 * selected folder and the two halves of a mixed project. Code that destroys nodes therefore moves
 * the selection and takes the size off the meter first, while the node can still be measured.
 * Commands act on the tree's selection or on the list's rows, depending on which view last had the
 * focus. ProjectForBurning forwards the burn's requests to the same controller and tree.
 */
#include "model/project_controller.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "audio/cd_text.h"
#include "core/stream.h"
#include "core/text.h"
#include "core/translation.h"
#include "drive/core2.h"
#include "drive/project_settings.h"
#include "model/audio_tracks.h"
#include "settings/burn_setup.h"
#include "seams/seams.h"
#include "views/space_meter.h"

CProjectController g_projectController;

// The cache key is the extension with its dot, "/" for folders, or empty for a file without one,
// so folders and files cannot share an entry. The lock is not held during the slow shell call: two
// threads may both ask for a new extension, and emplace then keeps the first answer. A failed
// lookup is cached too, as an empty name.
std::wstring ShellTypeName(const std::wstring& path, bool folder) {
  // Asked by name only, the answer depends on the extension alone; the
  // shell's answer is slow (registry walks), and a drop of thousands of
  // files asks for few extensions.
  static std::mutex lock;
  static std::map<std::wstring, std::wstring> known;
  std::wstring key = L"/";  // folders
  if (!folder) {
    const size_t dot = path.rfind(L'.');
    const size_t slash = path.find_last_of(L"\\/");
    // A dot counts only after the last slash: "C:\a.b\readme" has no extension, while
    // "C:\a\x.tar.gz" gives ".gz".
    const bool hasExtension = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
    key = hasExtension ? path.substr(dot) : std::wstring();
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    auto found = known.find(key);
    if (found != known.end()) return found->second;
  }
  SHFILEINFOW info{};
  DWORD attributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  std::wstring name;
  // With SHGFI_USEFILEATTRIBUTES the shell goes by the given attributes and does not touch the
  // disk, so the path need not exist. New project folders pass a bare name.
  if (SHGetFileInfoW(path.c_str(), attributes, &info, sizeof info, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES))
    name = info.szTypeName;
  std::lock_guard<std::mutex> hold(lock);
  known.emplace(key, name);
  return name;
}

// The local time goes through FILETIME without a time zone conversion, so the DOS values stay
// local. Both outputs are zeroed first and stay zero if the system time cannot be converted.
void NowAsDos(uint16_t* date, uint16_t* time) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  FILETIME f;
  *date = *time = 0;
  if (SystemTimeToFileTime(&now, &f)) FileTimeToDosDateTime(&f, date, time);
}

// The views are borrowed, not owned. Each may be null: the methods here check before using one, so
// a project can run without a window.
void CProjectController::AttachViews(CSpaceMeter* meter, HWND listView, HWND treeView) {
  meter_ = meter;
  listView_ = listView;
  treeView_ = treeView;
}

void CProjectController::NewDataProject(bool dvd) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  NewDataProjectAt(dvd, now);
}

void CProjectController::NewDataProjectAt(bool dvd, const SYSTEMTIME& now) { NewProjectAt(kData, dvd, now); }

// The order matters. Settings are reset before the label is set at the end, or the label would be
// lost with them. The tree is cleared before the new root is made, and the node pointers are
// nulled because they referred to the old tree.
void CProjectController::NewProjectAt(int type, bool dvd, const SYSTEMTIME& now) {
  burnproject::InitGlobalSettings();
  burnproject::ResetProjectSettings();
  focus_ = kTreeFocus;
  g_projectTree.Clear();
  projectType_ = type;
  mixData_ = mixAudio_ = nullptr;
  selected_ = nullptr;
  lastNewFolder_ = nullptr;
  SetColumns(type == kAudio ? 1 : 0);
  const std::wstring label = burnproject::MakeProjectLabel(now);
  // Tree images: 1 a data project, 2 an audio folder, 3 a mixed project.
  g_projectTree.Reset(label, type == kData ? 1 : type == kAudio ? 2 : 3);
  selected_ = g_projectTree.GetRootNode();
  // Both halves are ordinary folders under the root, so their entries have internal paths such as
  // "/Label/" in front. The burn and verify code cuts that prefix off again, since the data folder
  // becomes the root of the disc.
  if (type == kMixed) {
    CProjectNode* root = g_projectTree.GetRootNode();
    mixData_ = NewFolderNamed(root, label, 1);
    mixAudio_ = NewFolderNamed(root, GetTranslation(184), 2);
    // The root of a mixed project is never selected: the data folder is.
    selected_ = mixData_;
    g_projectTree.ShowFolder(mixData_->ContentPath());
    if (treeView_) TreeView_SelectItem(treeView_, mixData_->treeItem);
  }
  // The size index is 1 for a DVD and 4 for a CD. An audio project ignores the DVD flag and takes
  // 4 + kSizeCount, the same entry in the time half of the table.
  if (meter_) {
    meter_->SetTimeMode(type == kAudio);
    // The 80-minute CD (or 4.38 GB DVD); time sizes follow the byte sizes.
    meter_->SetDiscSize((dvd && type != kAudio ? 1 : 4) + (type == kAudio ? CSpaceMeter::kSizeCount : 0));
    meter_->SetUsedSize(0);
    meter_->Repaint();
  }
  burnproject::SetDiscLabel(label);
}

void CProjectController::DeleteColumns() {
  if (!listView_) return;
  HWND header = ListView_GetHeader(listView_);
  int count = header ? Header_GetItemCount(header) : 0;
  // Deleting from the last column down keeps the remaining indexes valid; going upwards would skip
  // every second column.
  for (int i = count - 1; i >= 0; --i) ListView_DeleteColumn(listView_, i);
}

namespace {

// Translation id of the heading, width in pixels and alignment. A column's position in its table
// is the number the sort code in CProjectNode::Sort switches on, so reordering a table means
// changing those cases as well.
struct Column {
  int text, width, format;
};
constexpr Column kDataColumns[] = {
    {122, 250, LVCFMT_LEFT}, {123, 100, LVCFMT_RIGHT}, {124, 180, LVCFMT_LEFT},
    {125, 120, LVCFMT_LEFT}, {126, 120, LVCFMT_LEFT},
};
constexpr Column kAudioColumns[] = {
    {127, 45, LVCFMT_LEFT}, {128, 220, LVCFMT_LEFT}, {129, 60, LVCFMT_LEFT}, {130, 450, LVCFMT_LEFT},
};

void AddColumns(HWND list, const Column* columns, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    c.fmt = columns[i].format;
    c.cx = columns[i].width;
    c.pszText = const_cast<wchar_t*>(GetTranslation(columns[i].text));
    c.iSubItem = int(i);
    SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&c));
  }
}

}  // namespace

// The data columns (0) can be edited in place and sort by name; the audio
// columns (1) cannot and sort by title.
void CProjectController::SetColumns(int set) {
  // The set is remembered even without a list, because GetViewMode reports it.
  columnSet_ = set;
  if (!listView_) return;
  DeleteColumns();
  if (set == 0)
    AddColumns(listView_, kDataColumns, std::size(kDataColumns));
  else
    AddColumns(listView_, kAudioColumns, std::size(kAudioColumns));
  LONG_PTR style = GetWindowLongPtrW(listView_, GWL_STYLE);
  // LVS_EDITLABELS is what lets the list edit a name in place; the other style bits are kept as
  // they are.
  SetWindowLongPtrW(listView_, GWL_STYLE, set == 0 ? style | LVS_EDITLABELS : style & ~LONG_PTR(LVS_EDITLABELS));
  SendMessageW(ListView_GetHeader(listView_), kSetSortColumnMessage, set == 0 ? 0 : 1, 0);
}

// Only a mixed project switches columns with the folder; in the other types the set chosen at the
// start stays.
void CProjectController::OnDataFolderSelected() {
  if (projectType_ == kMixed) SetColumns(0);
}

void CProjectController::OnAudioFolderSelected() {
  if (projectType_ == kMixed) SetColumns(1);
}

void CProjectController::MeterSubtract(uint64_t bytes) {
  if (!meter_) return;
  meter_->SubtractSize(bytes);
  meter_->Repaint();
}

void CProjectController::MeterAdd(uint64_t bytes) {
  if (!meter_) return;
  meter_->AddSize(bytes);
  meter_->Repaint();
}

// Tries the plain translated name, then " (2)", " (3)" and so on until the folder has no entry of
// that name. The base is cut to 114 characters because the longest suffix, " (4294967295)", has
// 13, which keeps the result within the 127 allowed for the plain name.
CProjectNode* CProjectController::NewFolderIn(CProjectNode* target) {
  const std::wstring base = GetTranslation(58);
  std::wstring name = base.substr(0, 127);
  for (unsigned n = 2; g_projectTree.FindChildItem(target, name); ++n) {
    wchar_t suffix[16];
    swprintf(suffix, 16, L" (%u)", n);
    name = base.substr(0, 114) + suffix;
  }
  return NewFolderNamed(target, name, 0);
}

// Does not check for a name clash; the caller must pass a free name. The item's path is the
// target's content path, which keeps the path invariant of the project items.
CProjectNode* CProjectController::NewFolderNamed(CProjectNode* target, const std::wstring& name, int image) {
  auto node = std::make_unique<CProjectNode>(target);
  node->item.SetFileName(name);
  node->item.SetFilePath(target->ContentPath());
  node->item.typeName = ShellTypeName(name, true);
  NowAsDos(&node->item.dosDate, &node->item.dosTime);
  node->image = image;
  // The raw pointer is taken before the move, which leaves the unique_ptr empty; the target's
  // child list owns the node from then on.
  CProjectNode* made = node.get();
  target->children.push_back(std::move(node));
  g_projectTree.InsertTreeItem(target->treeItem, made);
  g_projectTree.RefreshListView();
  if (treeView_) TreeView_Expand(treeView_, target->treeItem, TVE_EXPAND);
  return made;
}

// With the tree in focus the new folder goes into the selected folder, otherwise into the one the
// list shows. The root is the fallback for either.
LRESULT CProjectController::OnNewFolder(WORD, WORD, HWND, BOOL&) {
  CProjectNode* target = focus_ == kTreeFocus ? selected_ : g_projectTree.GetCurrentNode();
  if (!target) target = g_projectTree.GetRootNode();
  if (target) lastNewFolder_ = NewFolderIn(target);
  return 0;
}

// Only opens the edit box in the focused view; the new name is not applied here. Locked items are
// passed over.
LRESULT CProjectController::OnRename(WORD, WORD, HWND, BOOL&) {
  if (focus_ == kTreeFocus) {
    if (treeView_ && selected_ && !selected_->item.IsLocked()) {
      SetFocus(treeView_);
      SendMessageW(treeView_, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(selected_->treeItem));
    }
    return 0;
  }
  if (!listView_) return 0;
  // The row must be both selected and focused, which picks one row out of a multiple selection.
  int row = ListView_GetNextItem(listView_, -1, LVNI_SELECTED | LVNI_FOCUSED);
  if (row < 0) return 0;
  LVITEMW l{};
  l.mask = LVIF_PARAM;
  l.iItem = row;
  ListView_GetItem(listView_, &l);
  auto* item = reinterpret_cast<CProjectItem*>(l.lParam);
  if (item && !item->IsLocked()) {
    // The list must have the keyboard focus before LVM_EDITLABELW, or the message fails.
    SetFocus(listView_);
    SendMessageW(listView_, LVM_EDITLABELW, row, 0);
  }
  return 0;
}

// Locked folders, the root and null are ignored. The size is taken and the selection moved to the
// parent before removal, because both need the node alive and the selection may lie deep inside
// it.
void CProjectController::DeleteFolder(CProjectNode* node) {
  if (!node || node->item.IsLocked() || node->item.IsRoot() || !node->parent) return;
  MeterSubtract(CProjectTree::GetFolderSize(node));
  if (selected_ && CProjectTree::IsSelfOrAncestor(node, selected_)) selected_ = node->parent;
  g_projectTree.RemoveFolder(node);
  g_projectTree.RefreshListView();
}

void CProjectController::DeleteSelectedRows() {
  if (!listView_) return;
  CProjectNode* folder = g_projectTree.GetCurrentNode();
  if (!folder) return;
  // The selected items are collected before the first removal, so the loop does not depend on the
  // list's rows. The list is refreshed once, after the loop.
  for (CProjectItem* item : SelectedListItems(listView_)) {
    if (item->IsLocked()) continue;
    if (item->IsFolder()) {
      CProjectNode* node = g_projectTree.FindNodeOfItem(folder, item);
      // The selected folder may be the removed one or one below it; the selection moves up to the
      // folder shown before the node is destroyed.
      if (selected_ && node && CProjectTree::IsSelfOrAncestor(node, selected_)) selected_ = folder;
    }
    MeterSubtract(item->IsFolder() ? g_projectTree.GetItemFolderSize(folder, item) : item->size);
    g_projectTree.RemoveItem(folder, item);
  }
  g_projectTree.RefreshListView();
}

LRESULT CProjectController::OnDelete(WORD, WORD, HWND, BOOL&) {
  // The focus value from before the deletion is put back, whatever focus changes are reported
  // while items disappear.
  const int focus = focus_;
  if (focus == kTreeFocus)
    DeleteFolder(selected_);
  else
    DeleteSelectedRows();
  focus_ = focus;
  return 0;
}

bool CProjectController::ConfirmProjectFits(HWND owner) {
  // A project that fills the disc exactly fits, and without a meter there is nothing to compare,
  // so neither case asks.
  if (!meter_ || meter_->UsedSize() <= meter_->Capacity()) return true;
  return TranslatedMessageBox(owner, 203, 1, MB_OKCANCEL | MB_ICONWARNING) == IDOK;
}

// Uses its own stack instead of recursion, so a very deep project cannot exhaust the call stack.
// `level` is written only when a folder is found.
CProjectNode* CProjectController::FirstTooDeepFolder(int limit, int* level) const {
  CProjectNode* start = projectType_ == kMixed && mixData_ ? mixData_ : g_projectTree.GetRootNode();
  std::vector<std::pair<CProjectNode*, int>> stack;
  if (start) stack.push_back({start, 1});
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > limit) {
      *level = depth;
      return node;
    }
    // Children are pushed last to first so that the first child is popped first, which gives
    // project order. With a limit of 8, the root is level 1 and a folder nested eight deep is
    // level 9, the first to be reported.
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
      stack.push_back({child->get(), depth + 1});
  }
  return nullptr;
}

bool CProjectController::ConfirmProjectDepth(HWND owner) {
  const int limit = CCore2::DataDepthLimitOf(g_projectSettings);
  int level = 0;
  CProjectNode* deep = FirstTooDeepFolder(limit, &level);
  if (!deep) return true;
  std::wstring path = deep->ContentPath();
  // Drops the data folder's name but keeps the slash after it: for "/Label/" six characters go,
  // and "/Label/a/b/" is shown as "/a/b/", its place on the disc.
  if (projectType_ == kMixed && mixData_) path.erase(0, mixData_->ContentPath().size() - 1);
  wchar_t text[1024];
  wlcore::FormatString(text, sizeof text, GetTranslation(43), path.c_str(), level, limit);
  return qm::seams::ShowMessageBox(owner, text, GetTranslation(1), MB_OKCANCEL | MB_ICONWARNING) == IDOK;
}

// Size and selection are handled before RemoveItem, as in the delete commands, since the item
// cannot be used afterwards.
bool CProjectController::RemoveReplacedItem(CProjectNode* node, CProjectItem* item) {
  MeterSubtract(item->IsFolder() ? g_projectTree.GetItemFolderSize(node, item) : item->size);
  if (item->IsFolder()) {
    CProjectNode* folder = g_projectTree.FindNodeOfItem(node, item);
    if (selected_ && folder && CProjectTree::IsSelfOrAncestor(folder, selected_)) selected_ = node;
  }
  return g_projectTree.RemoveItem(node, item);
}

namespace {

// Checksum of a whole file through the tracker; false when it cannot be
// opened or read to its end, or the reading is canceled.
bool ChecksumOf(const std::wstring& path, wlcore::CrcStream* crc, wlcore::ProgressTracker* tracker,
                std::vector<uint8_t>* buffer) {
  wlcore::FileInStream in(path);
  if (!in.Open()) return false;
  // The caller uses one checksum object for all files, so the previous file's sum must be cleared
  // first.
  crc->Reset();
  return wlcore::CopyStream(in, *crc, *tracker, buffer->data(), uint32_t(buffer->size()));
}

}  // namespace

// Walks the folders with a stack and reads each file twice, from its source and from the disc.
// False means a file could not be read or the user canceled, and ends the check at once. True
// means all were compared, not that they matched: differences are only reported and counted.
bool CProjectController::VerifyDisc(wlcore::Progress* progress, const std::wstring& drive,
                                    const std::map<std::wstring, std::wstring>& files) {
  CProjectNode* start = g_projectTree.GetRootNode();
  size_t cut = 0;
  if (projectType_ == kMixed && mixData_) {
    start = mixData_;
    // The name's length plus its leading slash: for "Label" the cut is 6, so "/Label/a/" becomes
    // "/a/".
    cut = mixData_->item.GetFileName().size() + 1;
  }
  progress->Notify(wlcore::Progress::kInfo, L"%s", GetTranslation(253));
  // Twice the project size, because each file's bytes pass the tracker once from each side.
  wlcore::ProgressTracker tracker(progress, 2 * CProjectTree::GetFolderSize(start));
  wlcore::CrcStream crc(wlcore::CrcStream::kCrc32);
  std::vector<uint8_t> buffer(1 << 16);
  int64_t errors = 0;
  std::vector<CProjectNode*> stack;
  if (start) stack.push_back(start);
  while (!stack.empty()) {
    CProjectNode* node = stack.back();
    stack.pop_back();
    for (const auto& child : node->children) stack.push_back(child.get());
    for (const auto& file : node->files) {
      // Files taken over from an earlier session are not compared.
      if (file->IsImported()) continue;
      const std::wstring& internal = file->GetFilePath();
      // The min keeps substr from throwing when the path is shorter than the cut. The result, such
      // as "/a/x.txt", is the key under which `files` holds the path on the disc.
      const std::wstring projectPath = internal.substr(std::min(cut, internal.size())) + file->GetFileName();
      wchar_t status[292];
      wlcore::FormatString(status, sizeof status, GetTranslation(250), (drive + projectPath).c_str());
      progress->SetStatus(L"%s", status);
      if (!ChecksumOf(file->fullPath, &crc, &tracker, &buffer)) return false;
      const uint32_t diskSum = crc.Checksum();
      auto found = files.find(projectPath);
      const std::wstring discPath = drive + (found == files.end() ? std::wstring() : found->second);
      if (!ChecksumOf(discPath, &crc, &tracker, &buffer)) return false;
      const uint32_t discSum = crc.Checksum();
      if (discSum == diskSum) continue;
      if (discSum == 0)
        progress->Notify(wlcore::Progress::kError, GetTranslation(254),
                         discPath.size() > 3 ? discPath.c_str() + 3 : L"");
      else
        progress->Notify(wlcore::Progress::kError, GetTranslation(255), discPath.c_str(), discSum, diskSum);
      ++errors;
    }
  }
  if (errors)
    progress->Notify(wlcore::Progress::kInfo, GetTranslation(252), int(errors));
  else
    progress->Notify(wlcore::Progress::kInfo, L"%s", GetTranslation(251));
  return true;
}

// An audio project has its tracks in the root, a mixed one in its audio folder. Any other type
// leaves the list unchanged.
void CProjectController::GetTrackPaths(std::vector<const wchar_t*>* paths) {
  CProjectNode* root = g_projectTree.GetRootNode();
  if (projectType_ == kAudio && root) CProjectTree::GetTrackPaths(root, paths);
  if (projectType_ == kMixed && mixAudio_) CProjectTree::GetTrackPaths(mixAudio_, paths);
}

// Starting at -1 makes the search begin with row 0; it returns -1 after the last selected row. The
// pointers come from the rows' lParam and remain owned by the project.
std::vector<CProjectItem*> SelectedListItems(HWND list) {
  std::vector<CProjectItem*> items;
  for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0;
       row = ListView_GetNextItem(list, row, LVNI_SELECTED)) {
    LVITEMW l{};
    l.mask = LVIF_PARAM;
    l.iItem = row;
    ListView_GetItem(list, &l);
    if (auto* item = reinterpret_cast<CProjectItem*>(l.lParam)) items.push_back(item);
  }
  return items;
}

bool RenameProjectItem(CProjectNode* folder, CProjectItem* item, const std::wstring& text) {
  if (!folder || !item || text.empty() || text.find_first_of(L"\\/") != std::wstring::npos) return false;
  // Cut before the clash check, so the name tested is the name stored.
  const std::wstring name = text.substr(0, kMaxItemName);
  CProjectItem* existing = g_projectTree.FindChildItem(folder, name);
  if (existing) return false;  // another entry, or the item itself unchanged
  item->SetFileName(name);
  if (item->IsFolder()) {
    if (CProjectNode* node = g_projectTree.FindNodeOfItem(folder, item)) {
      const std::wstring path = node->ContentPath();
      // The paths below the folder contain its old name and must be rebuilt first, because the
      // list's current path is read from them next.
      g_projectTree.UpdateInternalPaths(path);
      // The list shows this folder or one below it: its current path follows.
      CProjectNode* current = g_projectTree.GetCurrentNode();
      if (current && CProjectTree::IsSelfOrAncestor(node, current))
        g_projectTree.SetCurrentPath(current->parent ? current->ContentPath() : L"/");
    }
  } else {
    item->typeName = ShellTypeName(name, false);
  }
  return true;
}

// The burning actions' view of the project.

int ProjectForBurning::GetProjectType() { return g_projectController.GetProjectType(); }

std::wstring ProjectForBurning::DataNodeName() {
  CProjectNode* node = g_projectController.GetMixDataNode();
  return node ? node->item.GetFileName() : std::wstring();
}

// Outside a mixed project there is no data folder and its pointer is null, so `dataNode` belongs
// to mixed projects only.
void ProjectForBurning::BuildFileSet(wlfilesystem::FileSet* set, bool dataNode, size_t prefixLength) {
  CProjectNode* start = dataNode ? g_projectController.GetMixDataNode() : g_projectTree.GetRootNode();
  g_projectTree.BuildFileSet(set, start, prefixLength);
}

// The collected pointers are only borrowed; the strings are copied for the burn.
void ProjectForBurning::CollectAudioTracks(std::vector<std::wstring>* tracks) {
  std::vector<const wchar_t*> paths;
  g_projectController.GetTrackPaths(&paths);
  for (const wchar_t* p : paths) tracks->push_back(p);
}

bool ProjectForBurning::DecodeTrack(const std::wstring& track, const std::wstring& wavePath,
                                    wlcore::Progress* progress) {
  return DecodeTrackToWave(track, wavePath, progress);
}

bool ProjectForBurning::HasCompleteCdText() {
  CProjectNode* node = g_projectController.GetProjectType() == CProjectController::kMixed
                           ? g_projectController.GetMixAudioNode()
                           : g_projectTree.GetRootNode();
  return node && CProjectTree::HasCompleteTrackText(node);
}

// Writes one entry for each file in the folder's current order, which ties the texts to the track
// numbers. A track without text gets an empty title and artist, since GetTrackData creates the
// record when there is none.
bool ProjectForBurning::SaveCdText(const std::wstring& path) {
  CProjectNode* node = g_projectController.GetProjectType() == CProjectController::kMixed
                           ? g_projectController.GetMixAudioNode()
                           : g_projectTree.GetRootNode();
  if (!node) return false;
  std::vector<CDTextTrack> tracks;
  for (const auto& file : node->files) {
    CProjectTrackData* data = file->GetTrackData();
    tracks.push_back({data->title, data->artist});
  }
  CCDText writer;
  return writer.WriteFile(path, g_projectSettings.AlbumName, g_projectSettings.AlbumArtist, tracks);
}

// The result is dropped; differences reach the user through `progress`.
void ProjectForBurning::VerifyDisc(wlcore::Progress* progress, const std::wstring& driveRoot,
                                   const std::map<std::wstring, std::wstring>& files) {
  g_projectController.VerifyDisc(progress, driveRoot, files);
}

void InstallBurnProject() {
  // Static, so the registered pointer stays valid until the program ends.
  static ProjectForBurning project;
  SetBurnProject(&project);
}
