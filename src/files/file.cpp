// The file object's logic: flag checks, rejected combinations and the path
// forms. The system calls are the platform layer's (posix/, win32/).
#include "files/file.h"

#include "files/codepage.h"

namespace n_files {

namespace {

// The walk hands add_entry an untyped context pointer; this carries the list to fill and the tally
// that becomes the size of the listing state.
struct t_listing {
  t_file::l_entries* entries;
  std::uint32_t count;
};

void add_entry(void* context, const char* os_name) {
  t_listing& listing = *static_cast<t_listing*>(context);
  n_character::t_string name;
  // A name without a CP932 form cannot be opened here: it is left out.
  if (from_os_name_failed(name, os_name)) return;
  t_file::l_entries::l_node* tail = listing.entries->tail();
  listing.entries->push_back(name);
  // A tail that has not moved means no node was added, so count stays equal to the names really in
  // the list.
  if (listing.entries->tail() != tail) ++listing.count;
}

}  // namespace

t_file::t_file(const char* name, std::uint8_t flags) { open(name, flags); }

t_file::~t_file() { close(); }

bool t_file::rejected(std::uint8_t flags) {
  return ((flags & open_create) && (flags & open_delete)) ||
         ((flags & open_shared) && (flags & open_exclusive)) || ((flags & open_list) && flags != open_list);
}

t_file_state t_file::open(const char* name, std::uint8_t flags) {
  // A refusal because a handle is held resets the reported state to none but leaves that handle
  // and its access as they are.
  if (is_open() || rejected(flags) || !name) return store({});
  if (flags == 0) return store(query(name));
  if (flags == open_list) return store(list_folder(name));
  apply(flags, name, &m_handle);
  if (is_open()) m_access = flags & (open_read | open_write);
  // A folder call gives no handle; its outcome shows in the query.
  if (is_open() || (flags & (open_delete | open_folder))) return store(query(name));
  return store({});
}

t_file_state t_file::open(const t_path& path, std::uint8_t flags) {
  if (is_open() || rejected(flags)) return store({});
  if (flags == 0) return store(query(path.prefix_text(0)));
  if (flags & open_list) return store(list_folder(path.folder_text()));
  // Tested before open_folder, so a folder delete on a path also removes the contents, whereas the
  // overload taking a name removes just the folder.
  if (flags & open_delete) {
    delete_tree(path);
    return store(query(path.prefix_text(0)));
  }
  std::uint32_t count = path.component_count();
  // The last component is the file itself. C:\a\b.txt has three components, so the first two are
  // ensured; C:\b.txt has two and needs no folder. A failure here shows when the open fails.
  if ((flags & open_create) && count > 2) make_folders(path, count - 1);
  apply(flags, path.prefix_text(0), &m_handle);
  if (is_open()) {
    m_access = flags & (open_read | open_write);
  } else if (!(flags & open_folder)) {
    return store({});
  }
  return store(query(path.prefix_text(0)));
}

void t_file::close() {
  if (is_open()) close_handle(m_handle);
  m_handle = k_no_handle;
  m_access = 0;
  store({});
}

void t_file::adopt(t_handle handle, t_file_state state, std::uint8_t access) {
  close();
  m_handle = handle;
  m_access = handle == k_no_handle ? 0 : access & (open_read | open_write);
  store(handle == k_no_handle ? t_file_state{} : state);
}

void t_file::apply(std::uint8_t flags, const char* name, t_handle* place) {
  if (!name) {
    if (place && !(flags & (open_folder | open_delete))) keep_handle(place, k_no_handle);
    return;
  }
  if (flags & open_folder) {
    if (flags & open_create) make_folder(name);
    if (flags & open_delete) remove_folder(name);
    return;
  }
  if (flags & open_delete) {
    remove_file(name);
    return;
  }
  t_handle handle = open_file(name, flags);
  // The place keeps its earlier handle when the open fails; keep_handle closes the old one once
  // there is a replacement.
  if (handle == k_no_handle) return;
  if (place) {
    keep_handle(place, handle);
  } else {
    close_handle(handle);
  }
}

void t_file::keep_handle(t_handle* place, t_handle handle) {
  if (*place != k_no_handle) close_handle(*place);
  *place = handle;
}

t_file_state t_file::query_after(std::uint8_t flags, const char* name) {
  apply(flags, name, nullptr);
  return query(name);
}

// Tries the deepest folder first and goes up only when that fails, then retries on the way back.
// For C:\a\b with a missing, b fails, a is made, and b is tried again.
bool t_file::make_folders(const t_path& path, std::uint32_t n) {
  if (n == 0) return true;
  // Asked afresh for each use: the recursive call composes a shorter prefix in the path's same
  // buffer, so an earlier pointer would no longer give this text.
  auto text = [&path, n]() -> const char* {
    const char* prefix = path.prefix_text(n);
    if (n == 1 && prefix && !*prefix) return path.separator();  // the empty root
    return prefix;
  };
  // A folder that exists needs no attempt to make it (one per saved file).
  if (query(text()).kind == kind_folder) return false;
  if (query_after(open_folder | open_create, text()).kind == kind_folder) return false;
  if (make_folders(path, n - 1)) return true;
  return query_after(open_folder | open_create, text()).kind != kind_folder;
}

t_file_state t_file::list_folder(const char* folder_text) {
  m_entries.clear();
  t_listing listing{&m_entries, 0};
  if (!folder_text || walk_folder_failed(folder_text, add_entry, &listing) || listing.count == 0) return {};
  return {kind_listing, listing.count};
}

void t_file::delete_tree(const t_path& path) {
  for (std::uint32_t pass = 0; pass < delete_passes; ++pass) {
    const char* name = path.prefix_text(0);
    if (!name) return;
    apply(open_delete, name, nullptr);
    // The name itself: a link to a folder is removed as a link, never entered.
    std::uint32_t kind = entry_kind(name);
    if (kind == kind_none) return;
    if (kind == kind_folder) {
      // prefix_text(0) has already composed both texts, so this call recomposes nothing and name
      // stays valid for the removal below.
      list_folder(path.folder_text());
      t_path below(path);
      std::uint32_t depth = below.component_count();
      m_position = 0;
      for (m_cursor = m_entries.head(); m_cursor; m_cursor = m_cursor->next, ++m_position) {
        below.add_component(m_cursor->value.chars());
        if (below.component_count() == depth) continue;  // no memory: never revisit this folder
        {
          // The recursion needs its own object, because list_folder clears m_entries, the list
          // this loop is still walking.
          t_file inner;
          inner.delete_tree(below);
        }
        below.drop_last();
      }
      m_cursor = nullptr;
      // The folder goes after its entries, since removing it needs it empty; what remains is left
      // to the next pass.
      apply(open_folder | open_delete, name, nullptr);
    } else {
      apply(open_delete, name, nullptr);
    }
    if (entry_kind(name) == kind_none) return;
  }
}

}  // namespace n_files
