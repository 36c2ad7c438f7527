// The playlist: stepping with wrap-around, identifiers and copies, emptying.
#include "player/view/playlist.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Each call builds a new item and so uses up an identifier.
CPlaylistItem Entry(const wchar_t* file) {
  CPlaylistItem item;
  item.files.push_back(file);
  return item;
}

TEST(PlaylistTest, StepForwardWrapsToTheFirstEntry) {
  CPlaylist list;
  for (const wchar_t* f : {L"a", L"b", L"c"}) list.Append(Entry(f));
  // StepForward moves the position it is given and then returns the entry there, so starting at
  // the last entry makes the very first step wrap.
  CPlaylist::OptionalPosition p = list.LastPosition();
  EXPECT_EQ(list.StepForward(p).files[0], L"a");
  EXPECT_EQ(list.StepForward(p).files[0], L"b");
  EXPECT_EQ(list.StepForward(p).files[0], L"c");
  EXPECT_EQ(list.StepForward(p).files[0], L"a");
  EXPECT_FALSE(list.CurrentPosition());  // stepping leaves the current position alone

  CPlaylist one;
  one.Append(Entry(L"only"));
  CPlaylist::OptionalPosition q = one.FirstPosition();
  // Compared by identifier, which shows that the step comes back to the same entry and not just to
  // an equal file name.
  UINT id = one.GetAt(q.at).id;
  EXPECT_EQ(one.StepForward(q).id, id);
  EXPECT_EQ(one.StepForward(q).id, id);
}

TEST(PlaylistTest, StepForwardWithoutAPositionFails) {
  CPlaylist list;
  list.Append(Entry(L"a"));
  CPlaylist::OptionalPosition none;
  EXPECT_THROW(list.StepForward(none), std::logic_error);
  CPlaylist empty;
  // An empty list has no last position, so stepping from it fails like stepping from a position
  // never set.
  CPlaylist::OptionalPosition last = empty.LastPosition();
  EXPECT_FALSE(last);
  EXPECT_THROW(empty.StepForward(last), std::logic_error);
}

TEST(PlaylistTest, RemoveAllEmptiesAndForgetsTheCurrentEntry) {
  CPlaylist list;
  list.Append(Entry(L"a"));
  list.Append(Entry(L"b"));
  // A current position must be set first, or the check after RemoveAll would pass without proving
  // anything.
  list.SetCurrentPosition(list.LastPosition());
  EXPECT_EQ(list.GetAt(list.CurrentPosition().at).files[0], L"b");
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_FALSE(list.CurrentPosition());
  EXPECT_FALSE(list.FirstPosition());
}

TEST(PlaylistTest, IdentifiersAndCopies) {
  CPlaylistItem first, second;
  // Holds only while no other item is built between the two: declarators in one statement are
  // constructed in order.
  EXPECT_EQ(second.id, first.id + 1);
  EXPECT_EQ(second.type, CPlaylistItem::EntryFile);
  EXPECT_EQ(second.videoInput, -1);
  EXPECT_EQ(second.videoChannel, -1);
  EXPECT_EQ(second.audioInput, -1);
  EXPECT_FALSE(second.invalid);
  EXPECT_TRUE(second.files.empty() && second.subtitles.empty());

  first.files = {L"x", L"y"};
  first.invalid = true;
  CPlaylistItem copy(first);
  EXPECT_EQ(copy.id, first.id);
  EXPECT_EQ(copy.files, first.files);
  EXPECT_TRUE(copy.invalid);
  // Assignment replaces the identifier too, so identifiers differ only between items built afresh.
  second = first;
  EXPECT_EQ(second.id, first.id);

  // Appending copies: the list's entry keeps the identity and not the object.
  CPlaylist list;
  list.Append(first);
  // Emptying the original shows the copy: the list's entry still has both files.
  first.files.clear();
  EXPECT_EQ(list.GetAt(list.FirstPosition().at).id, copy.id);
  EXPECT_EQ(list.GetAt(list.FirstPosition().at).files.size(), 2u);
}

}  // namespace
