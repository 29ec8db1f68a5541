// Red-black rebalancing, the in-order walk and the check of the ordered indexes.
#include "frame/rbtree.h"

namespace n_frame {

namespace {

// Keeps the entries of an ordered index balanced while knowing nothing of their keys: the caller
// picks the place, rb_attach links the entry there, and rb_rebalance recolours and rotates from it
// up to the root. A rotation can put another entry on top, so the caller must store the returned
// root. The walk uses parent links instead of a stack, and so every rotation has to keep them
// exact. A null link counts as black throughout.
bool is_black(const l_rb_links* n) { return !n || n->black; }

// Child c moves up over its parent n.
void rotate_up(l_rb_links* c) {
  l_rb_links* n = c->parent;
  l_rb_links* top = n->parent;
  c->parent = top;
  if (top) {
    if (top->left == n) top->left = c;
    else top->right = c;
  }
  if (n->left == c) {
    // The inner subtree of c sorts between c and n, so it can change sides without disturbing the
    // key order.
    n->left = c->right;
    if (n->left) n->left->parent = n;
    c->right = n;
  } else {
    n->right = c->left;
    if (n->right) n->right->parent = n;
    c->left = n;
  }
  n->parent = c;
}

// A null link gives 1, so an empty tree has height 1 and a lone black root 2.
int check(const l_rb_links* n) {
  if (!n) return 1;
  if (n->left && n->left->parent != n) return -1;
  if (n->right && n->right->parent != n) return -1;
  if (!n->black && (!is_black(n->left) || !is_black(n->right))) return -1;
  int l = check(n->left), r = check(n->right);
  if (l < 0 || r < 0 || l != r) return -1;
  return l + (n->black ? 1 : 0);
}

}  // namespace

l_rb_links* rb_attach(l_rb_links* entry, l_rb_links* parent, bool right) {
  if (!parent) {
    entry->black = 1;
    return entry;
  }
  entry->parent = parent;
  if (right) parent->right = entry;
  else parent->left = entry;
  return rb_rebalance(entry);
}

l_rb_links* rb_rebalance(l_rb_links* x) {
  while (l_rb_links* p = x->parent) {
    if (x->black || p->black) {
      x = p;
      continue;
    }
    l_rb_links* g = p->parent;
    if (!g) break;
    l_rb_links* u = (g->left == p) ? g->right : g->left;
    if (u && !u->black) {
      p->black = 1;
      u->black = 1;
      g->black = 0;
      x = g;
      continue;
    }
    bool p_left = g->left == p;
    bool x_left = p->left == x;
    // An inner x is first turned to the outside, because the rotation below straightens only a
    // chain leaning one way. Ascending keys 1, 2, 3 need just that one: 2 rises, turns black, and
    // 1 and 3 are its red children.
    if (p_left != x_left) {
      rotate_up(x);
      p = x;
    }
    rotate_up(p);
    p->black = 1;
    g->black = 0;
    x = p;
  }
  while (x->parent) x = x->parent;
  x->black = 1;
  return x;
}

l_rb_links* rb_leftmost(l_rb_links* node) {
  if (!node) return nullptr;
  while (node->left) node = node->left;
  return node;
}

l_rb_links* rb_successor(l_rb_links* node) {
  if (node->right) return rb_leftmost(node->right);
  while (node->parent && node->parent->right == node) node = node->parent;
  return node->parent;
}

int rb_black_height(const l_rb_links* root) {
  if (root && (!root->black || root->parent)) return -1;
  return check(root);
}

}  // namespace n_frame
