// CProjectAdder: brings files and folders from disk into the burn project
// and moves project items between its folders. One adder per drop or add
// action: its replace question remembers an answer "for all" for the rest
// of that action only. Folders of the same name merge; a file whose name is
// taken asks replace or skip. Sizes added go to the space meter.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "dialogs/confirm_replace.h"
#include "model/project_tree.h"

class CProjectAdder {
 public:
  // Adds a file, or a folder with everything in it, to `target` (none: the
  // folder the list shows). While the list shows the audio columns the file
  // is a track: false for a folder and for a file no codec can read.
  bool AddPath(const std::wstring& path, CProjectNode* target);
  // Moves a project item into `destination`; false when the item is already
  // there, the user skips the clash, or a folder would go below itself.
  bool MoveItem(CProjectNode* source, CProjectItem* item, CProjectNode* destination);

  CConfirmFileReplaceDlg& Question() { return question_; }
  // Folders whose listing was cut off (a link that leads back into the tree
  // being added): their contents stop there.
  const std::vector<std::wstring>& SkippedLoops() const { return skippedLoops_; }

 private:
  CProjectNode* AddFolderByPath(CProjectNode* target, const std::wstring& path);
  // A folder still to list: the project folder and the folder on disk whose
  // entries go into it (not the project folder's own source when two
  // folders of one name merge).
  struct Pending {
    CProjectNode* node;
    std::wstring directory;
    bool link;  // a symbolic link or junction: it may lead back into the tree
  };
  void AddFolderContents(const Pending& folder, std::vector<Pending>* stack);
  CProjectNode* AddFolder(CProjectNode* folder, const std::wstring& name, const std::wstring& fullPath,
                          uint16_t date, uint16_t time);
  CProjectItem* AddFileByPath(CProjectNode* target, const std::wstring& path);
  // A track with its playing length; two tracks may share a name.
  CProjectItem* AddTrack(CProjectNode* folder, const std::wstring& path);
  CProjectItem* AddFile(CProjectNode* folder, const std::wstring& name, const std::wstring& fullPath, uint16_t date,
                        uint16_t time, uint64_t size);
  // Asks about a clash with an existing entry; true when the new one may go in.
  bool ClearName(CProjectNode* folder, const std::wstring& name, const std::wstring& fullPath);

  CConfirmFileReplaceDlg question_;
  std::vector<std::wstring> skippedLoops_;
  bool fresh_ = false;  // listing a folder that was empty: no name clashes possible
};

// Seam: the error boxes of adding (no owner, error icon); the box's answer.
int ShowAdderError(int textId);
