// The player view's playlist: entries appended at the end and removed all at
// once, with stable positions and one current position. Entries carry an
// identifier from one process-wide counter, so that the view can tell after
// a failure whether stepping on reached another entry; copies keep the
// identifier of the entry they were made from.
#pragma once

#include <windows.h>

#include <list>
#include <string>
#include <vector>

class CPlaylistItem {
 public:
  enum Type { EntryFile = 0, EntryDevice = 1 };

  CPlaylistItem();
  virtual ~CPlaylistItem() = default;
  CPlaylistItem(const CPlaylistItem&) = default;
  CPlaylistItem& operator=(const CPlaylistItem&) = default;

  UINT id;
  std::vector<std::wstring> files;      // the view opens the first
  std::vector<std::wstring> subtitles;  // subtitle files to load with it
  int type = EntryFile;
  int videoInput = -1;  // what a device entry carries; -1 when not set
  int videoChannel = -1;
  int audioInput = -1;
  bool invalid = false;  // opening the entry failed
};

class CPlaylist {
 public:
  // A position: valid until RemoveAll; "none" is a null position.
  using Position = std::list<CPlaylistItem>::iterator;
  struct OptionalPosition {
    bool has = false;
    Position at{};
    explicit operator bool() const { return has; }
  };

  CPlaylist() = default;
  virtual ~CPlaylist() = default;
  CPlaylist(const CPlaylist&) = delete;
  CPlaylist& operator=(const CPlaylist&) = delete;

  void Append(const CPlaylistItem& item) { m_items.push_back(item); }
  size_t GetCount() const { return m_items.size(); }
  OptionalPosition FirstPosition();
  OptionalPosition LastPosition();
  CPlaylistItem& GetAt(Position p) { return *p; }

  void RemoveAll();
  OptionalPosition CurrentPosition() const { return m_current; }
  void SetCurrentPosition(OptionalPosition p) { m_current = p; }
  // Moves the position to the next entry, from the last to the first, and
  // returns the entry there. Throws std::logic_error when given no position
  // or when the list is empty; the current position is not touched.
  CPlaylistItem& StepForward(OptionalPosition& p);

 private:
  std::list<CPlaylistItem> m_items;
  OptionalPosition m_current;
};
