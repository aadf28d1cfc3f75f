#include "platform/ui/radio_groups.h"

#include <algorithm>

namespace {

bool TakesInput(const Window* w) {
  for (const Window* x = w; x; x = x->parent) {
    if (!x->enabled || !x->visible) return false;
  }
  return true;
}

}  // namespace

std::vector<Window*> RadioGroupOf(Window* radio) {
  std::vector<Window*> group;
  if (!IsWindow(radio) || radio->kind != WindowKind::RadioButton || !radio->parent) return group;
  auto& kids = radio->parent->children;
  size_t at = 0;
  while (at < kids.size() && kids[at].get() != radio) ++at;
  size_t first = at;
  while (first > 0 && !(kids[first]->style & StyleGroup)) --first;
  for (size_t i = first; i < kids.size(); ++i) {
    Window* k = kids[i].get();
    if (i != first && (k->style & StyleGroup)) break;
    if (k->kind == WindowKind::RadioButton) group.push_back(k);
  }
  return group;
}

Window* RadioGroupTabStop(Window* radio) {
  std::vector<Window*> group = RadioGroupOf(radio);
  for (Window* b : group) {
    if (b->check == BST_CHECKED && TakesInput(b)) return b;
  }
  for (Window* b : group) {
    if (TakesInput(b)) return b;
  }
  return nullptr;
}

Window* NextInRadioGroup(Window* radio, int step) {
  std::vector<Window*> group = RadioGroupOf(radio);
  auto at = std::find(group.begin(), group.end(), radio);
  if (at == group.end()) return radio;
  int n = static_cast<int>(group.size());
  int i = static_cast<int>(at - group.begin());
  for (int k = 1; k < n; ++k) {
    Window* b = group[((i + step * k) % n + n) % n];
    if (TakesInput(b)) return b;
  }
  return radio;
}
