// Red-black balancing shared by the ordered indexes of the framework.
#pragma once

namespace n_frame {

struct l_rb_links {
  l_rb_links* parent = nullptr;
  l_rb_links* left = nullptr;
  l_rb_links* right = nullptr;
  unsigned char black = 0;  // 1 black, 0 red; a new entry starts red
};

// Restores the red-black rules after attaching the red entry x; returns the
// new root, coloured black.
l_rb_links* rb_rebalance(l_rb_links* x);

// Attaches the new entry below parent, on its right or left (none: the
// entry is the whole tree), and rebalances; returns the new root.
l_rb_links* rb_attach(l_rb_links* entry, l_rb_links* parent, bool right);

// In-order walk.
l_rb_links* rb_leftmost(l_rb_links* node);
l_rb_links* rb_successor(l_rb_links* node);

// Black root, no red entry with a red child, equal black heights, consistent
// parent links; returns the black height, or -1 when a rule is broken.
int rb_black_height(const l_rb_links* root);

}  // namespace n_frame
