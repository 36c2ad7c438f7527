#include "ui/browser/subfolder_preloader.h"

#include <process.h>
#include <shlwapi.h>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "ui/items/foldertree/folders_tree.h"

namespace {
CItems* OpenFolderList(int32_t kind, LPCITEMIDLIST idList) { return theApp.OpenItems(kind, idList, nullptr); }
}  // namespace

CItems* (*CSubfolderPreloader::openList)(int32_t kind, LPCITEMIDLIST idList) = OpenFolderList;

CSubfolderPreloader::~CSubfolderPreloader() { Stop(); }

bool CSubfolderPreloader::IsCandidate(HTREEITEM node) const {
  CFolderTreeItemData* data = tree_->GetNodeData(node);
  if (!data || data->kind != kFolderItems || !data->IdList()) return false;
  wchar_t path[MAX_PATH] = {};
  if (!tree_->GetNodePath(node, path)) return false;
  // Wine answers GetDriveTypeW for any path on a drive with the drive's type,
  // so a drive root is told by its form.
  return !PathIsRootW(path);
}

HTREEITEM CSubfolderPreloader::FindCandidate(HTREEITEM node) const {
  while (node && !IsCandidate(node)) node = tree_->GetNextSiblingItem(node);
  return node;
}

void CSubfolderPreloader::Start(CFoldersTreeViewCtrl* tree, HTREEITEM node, HWND timerWindow) {
  Stop();
  tree_ = tree;
  timerWindow_ = timerWindow;
  if (!tree_ || !tree_->m_hWnd || !node || node == tree_->GetDesktopItem()) return;
  tree_->Expand(node, TVE_EXPAND);
  cursor_ = tree_->GetChildItem(node);
  if (!cursor_) return;
  cursor_ = FindCandidate(cursor_);
  if (cursor_) targetSet_ = StartWorker(cursor_, true);
  if (timerWindow_ && SetTimer(timerWindow_, kTimerId, kTimerPeriodMs, nullptr)) timerRunning_ = true;
}

bool CSubfolderPreloader::StartWorker(HTREEITEM node, bool first) {
  CFolderTreeItemData* data = tree_->GetNodeData(node);
  targetIdList_ = ILClone(data->IdList());
  if (!targetIdList_) return false;
  workerGeneration_ = generation_.load();
  workerDone_ = false;
  unsigned id = 0;
  thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WorkerMain, this, CREATE_SUSPENDED, &id));
  if (!thread_) {
    workerDone_ = true;
    ILFree(targetIdList_);
    targetIdList_ = nullptr;
    return false;
  }
  if (!first) SetThreadPriority(thread_, THREAD_PRIORITY_BELOW_NORMAL);
  ResumeThread(thread_);
  return true;
}

unsigned __stdcall CSubfolderPreloader::WorkerMain(void* param) {
  auto* self = static_cast<CSubfolderPreloader*>(param);
  uint32_t mine = self->workerGeneration_;
  HRESULT com = CoInitialize(nullptr);
  if (self->generation_.load() == mine) {
    CItems* list = openList(kFolderItems, self->targetIdList_);
    if (list && self->generation_.load() == mine) {
      self->result_.store(list);
    } else if (list) {
      theApp.ItemsCache().Release(list);  // cancelled meanwhile
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  self->workerDone_ = true;
  return 0;
}

void CSubfolderPreloader::JoinWorker() {
  if (!thread_) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  ILFree(targetIdList_);
  targetIdList_ = nullptr;
}

void CSubfolderPreloader::ReleaseResult() {
  if (CItems* list = result_.exchange(nullptr)) theApp.ItemsCache().Release(list);
}

void CSubfolderPreloader::StopTimer() {
  if (timerRunning_ && timerWindow_) KillTimer(timerWindow_, kTimerId);
  timerRunning_ = false;
}

void CSubfolderPreloader::OnTimer() {
  if (targetSet_ && !workerDone_) return;  // the worker is still opening its folder
  CItems* list = result_.exchange(nullptr);
  if (targetSet_) {
    JoinWorker();
    if (list) lists_.push_back(list);  // a folder that could not be opened gives none
    targetSet_ = false;
    cursor_ = FindCandidate(tree_->GetNextSiblingItem(cursor_));
    if (cursor_) targetSet_ = StartWorker(cursor_, false);
  } else if (list) {
    theApp.ItemsCache().Release(list);
  }
  if (!targetSet_) StopTimer();
}

void CSubfolderPreloader::Stop() {
  generation_++;
  targetSet_ = false;
  StopTimer();
  JoinWorker();
  ReleaseResult();
  for (CItems* list : lists_) theApp.ItemsCache().Release(list);
  lists_.clear();
  cursor_ = nullptr;
}

std::vector<CItems*> CSubfolderPreloader::TakeLists() {
  std::vector<CItems*> out;
  out.swap(lists_);
  return out;
}
