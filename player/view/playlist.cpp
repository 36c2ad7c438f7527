/*
 * Keeps the entries in a linked list, whose iterators survive appending, and steps through them as
 * a ring.
 */
#include "playlist.h"

#include <atomic>
#include <stdexcept>

namespace {
// Shared by every playlist of the process; identifiers are never reused.
std::atomic<UINT> g_nextEntryId{0};
}  // namespace

CPlaylistItem::CPlaylistItem() : id(g_nextEntryId.fetch_add(1)) {}

CPlaylist::OptionalPosition CPlaylist::FirstPosition() {
  if (m_items.empty()) return {};
  return {true, m_items.begin()};
}

CPlaylist::OptionalPosition CPlaylist::LastPosition() {
  if (m_items.empty()) return {};
  return {true, std::prev(m_items.end())};
}

void CPlaylist::RemoveAll() {
  m_items.clear();
  // Reset with the items, or it would hold an iterator to a destroyed entry.
  m_current = {};
}

CPlaylistItem& CPlaylist::StepForward(OptionalPosition& p) {
  if (!p || m_items.empty()) throw std::logic_error("playlist: no position to step from");
  ++p.at;
  // With three entries the third steps to the first; a lone entry steps to itself.
  if (p.at == m_items.end()) p.at = m_items.begin();
  return *p.at;
}
