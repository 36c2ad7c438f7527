// Pieces shared by the folder tree's tests: a parent window that reflects
// the tree's notifications and records the tree's own, a tree inside it with
// the browser's styles, the shell's file operation answered without
// dialogs, and a manual clock for the change queue.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/tests/listing_util.h"
#include "app/tests/mapped_drive.h"
#include "atl/atl.h"
#include "support/qmtest.h"
#include "ui/items/foldertree/folders_tree.h"

struct RecordedNotify {
  UINT code;
  std::wstring first, second, third;
  int drive;
  bool operator==(const RecordedNotify& o) const {
    return code == o.code && first == o.first && second == o.second && third == o.third && drive == o.drive;
  }
};
std::ostream& operator<<(std::ostream& out, const RecordedNotify& n);

class TreeHost : public ATL::CWindowImpl<TreeHost, ATL::CWindow, ATL::CFrameWinTraits> {
 public:
  DECLARE_WND_CLASS(L"QmFolderTreeTestHost")
  BEGIN_MSG_MAP(TreeHost)
  MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  std::vector<RecordedNotify> notifications;
  // Only the codes of the tree's own notifications.
  std::vector<UINT> Codes() const;
};

// A top-level host with a tree of the browser's styles; OLE is initialised
// for the thread while it lives.
class TreeFixture {
 public:
  explicit TreeFixture(int width = 360, int height = 420);
  ~TreeFixture();
  TreeFixture(const TreeFixture&) = delete;
  TreeFixture& operator=(const TreeFixture&) = delete;

  // A root node for a file-system folder.
  HTREEITEM AddRoot(const std::wstring& path);
  // Expands the node as a user does (the control asks the tree to fill it).
  void Expand(HTREEITEM node);
  std::vector<std::wstring> ChildTexts(HTREEITEM node);
  HTREEITEM Child(HTREEITEM node, const std::wstring& text);
  std::wstring Text(HTREEITEM node);
  std::wstring PathOf(HTREEITEM node);
  bool HasButton(HTREEITEM node);
  void Pump();

  ListingSetup listing{0x02};
  TreeHost host;
  CFoldersTreeViewCtrl tree;

 private:
  HRESULT ole_;
};

// Runs the shell's file operations without any confirmation or error
// dialog, recording the flags the tree asked for; installed for a scope.
class QuietShellOperations {
 public:
  QuietShellOperations();
  ~QuietShellOperations();
  static std::vector<FILEOP_FLAGS>& AskedFlags();

 private:
  FolderTreeShellOperation previous_;
};

// The seams' clock stands still until advanced; sleeps only advance it.
class ManualClock {
 public:
  ManualClock();
  ~ManualClock();
  static void Advance(uint64_t ms);
};

void MakeFolder(const std::wstring& path);

// A drive letter for a temporary folder that Wine's shell also lists under
// the computer: files are reached through the letter's link in the prefix's
// dosdevices folder (MappedDrive), while the computer's enumeration only
// shows letters defined in the object namespace (DefineDosDevice).
class DefinedDrive {
 public:
  DefinedDrive();
  ~DefinedDrive();
  DefinedDrive(const DefinedDrive&) = delete;
  DefinedDrive& operator=(const DefinedDrive&) = delete;
  bool ok() const { return letter_ != 0; }
  wchar_t Letter() const { return letter_; }
  std::wstring Root() const { return std::wstring(1, letter_) + L":\\"; }
  std::wstring File(const std::wstring& name) const { return Root() + name; }

 private:
  MappedDrive mapped_;
  wchar_t letter_ = 0;
};
// Keeps a picture of the window (frame and skinned bars included) in the
// tests' build folder for a person to look at.
void CaptureWindowForReview(HWND window, const std::wstring& name);
