// The costliest inputs of a fuzz run (input_costs.h).
#include "input_costs.h"

#include <algorithm>
#include <cstdio>

namespace fuzz {
namespace {

// Ranks inputs by processor time and by peak memory: Note offers each cost to both lists through
// Keep, and Report prints them.
template <class Key>
void Keep(std::vector<InputCost>& kept, const InputCost& cost, Key key) {
  kept.push_back(cost);
  std::stable_sort(kept.begin(), kept.end(), [&](const InputCost& a, const InputCost& b) { return key(a) > key(b); });
  // One in, at most one out, so a list never stays above kKept. The sort is stable: on a tie the
  // earlier input wins.
  if (kept.size() > InputCosts::kKept) kept.pop_back();
}

}  // namespace

void InputCosts::Note(const InputCost& cost) {
  Keep(slowest_, cost, [](const InputCost& c) { return c.seconds; });
  Keep(largest_, cost, [](const InputCost& c) { return c.peakRise; });
}

std::string InputCosts::Report() const {
  if (slowest_.empty()) return "no input read";
  std::string text = "slowest";
  char part[96];
  for (const InputCost& c : slowest_) {
    std::snprintf(part, sizeof(part), " #%zu %.2f s (%zu bytes),", c.index, c.seconds, c.size);
    text += part;
  }
  // Replaces the last entry's comma, which exists because the list isn't empty here.
  text.back() = ';';
  text += " most memory";
  for (const InputCost& c : largest_) {
    std::snprintf(part, sizeof(part), " #%zu +%zu MB (%zu bytes),", c.index, c.peakRise >> 20, c.size);
    text += part;
  }
  text.pop_back();
  return text;
}

}  // namespace fuzz
