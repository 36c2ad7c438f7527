// What the convert command of either frame converts: the frame's shown item
// lists and the running indices of its selection (the viewer's: its current
// item). A frame gives CollectItemLists and GetSelectedIndices.
#pragma once

#include <cstdint>
#include <vector>

#include "app/items/item_list.h"

template <class Frame>
void CollectFrameSelection(void* window, CLockedItemsList& lists, std::vector<int32_t>& indices) {
  auto* frame = static_cast<Frame*>(window);
  std::vector<CItems*> shown;
  frame->CollectItemLists(shown);
  for (CItems* list : shown) lists.Add(list);
  std::vector<int> selected;
  frame->GetSelectedIndices(selected);
  indices.assign(selected.begin(), selected.end());
}
