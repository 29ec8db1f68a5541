// The book folder's logic: which root a path belongs to, the pieces below
// it, and the folder handles kept for a compile. The system calls are the
// platform layer's (posix/, win32/).
#include "files/book_folder.h"

#include <cstring>

#include "frame/characters.h"
#include "frame/text.h"

namespace n_files {

namespace {

using n_character::t_string;

bool same(const t_string& a, const t_string& b) {
  std::uint32_t n = a.length();
  if (n != b.length()) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (a.chars()[i] != b.chars()[i]) return false;
  }
  return true;
}

// A name that is one piece on every system and in either form: ASCII
// letters, digits, "-", "_" and dots, not "." or "..".
bool is_plain_name(const t_string& name) {
  std::uint32_t n = name.length();
  if (n == 0 || n > 255) return false;
  const char* text = name.chars();
  if (text[0] == '.' && (n == 1 || (n == 2 && text[1] == '.'))) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    char c = text[i];
    if (!n_character::is_ascii_alnum(c) && c != '.' && c != '-' && c != '_') return false;
  }
  return true;
}

// Up to this many pieces below the output root: deeper pictures are not copied.
constexpr std::uint32_t k_depth = 32;

}  // namespace

t_book_folder::~t_book_folder() { release(); }

void t_book_folder::set_source(const t_path& folder) {
  // The cached handles belong to the old roots, so they go before the path changes.
  release();
  m_source = folder;
}

void t_book_folder::set_output(const t_path& folder, bool named) {
  release();
  m_output = folder;
  m_output_named = named;
}

void t_book_folder::close() { release(); }

void t_book_folder::check_reads_by_real_path(bool on) { s_real_path_check = on; }

void t_book_folder::release() {
  if (m_source_handle != t_file::k_no_handle) close_handle(m_source_handle);
  m_source_handle = t_file::k_no_handle;
  if (m_root_probe != t_file::k_no_handle) close_handle(m_root_probe);
  m_root_probe = t_file::k_no_handle;
  if (m_lock == e_lock::locked) unlock_folder(m_lock_handle);
  m_lock_handle = t_file::k_no_handle;
  m_lock = e_lock::unlocked;
  for (l_folder& folder : m_folders) {
    if (folder.handle != t_file::k_no_handle) close_handle(folder.handle);
    folder.handle = t_file::k_no_handle;
    folder.empty = false;
    folder.name.reserve(0, false);
  }
  m_next = 1;
  m_names_taken = false;
  hold_folders(false);
  forget_last_folder();
}

void t_book_folder::hold_folders(bool held) {
  m_held = held;
  if (held) return;
  // Its handle may be one of those closed now.
  forget_last_folder();
  for (auto* node = m_aside.head(); node; node = node->next) close_handle(node->value.handle);
  m_aside.resize(0).mark_handled();
}

bool t_book_folder::let_go_failed(l_folder& folder) {
  if (folder.handle == t_file::k_no_handle) return false;
  if (folder.handle == m_last.handle) forget_last_folder();
  if (m_held) {
    l_folder* aside = m_aside.append_new();
    if (!aside) return true;
    aside->handle = folder.handle;
    aside->empty = folder.empty;
    aside->name.assign(folder.name.chars());
  } else {
    close_handle(folder.handle);
  }
  folder.handle = t_file::k_no_handle;
  return false;
}

// With root /a/b and path /a/b/c/d the answer is "c/d"; the root itself gives null, as nothing
// lies below it. The text lives in m_text, so the next call overwrites it and a caller that needs
// it longer takes a copy.
const char* t_book_folder::below(const t_path& root, const t_path& path) {
  if (place_in(root, path) == e_place::outside) return nullptr;
  const t_path::l_components& base = root.components();
  const t_path::l_components& full = path.components();
  if (full.node_count() <= base.node_count()) return nullptr;
  const t_path::l_components::l_node* at = full.head();
  for (const auto* node = base.head(); node; node = node->next, at = at->next) {
    if (!same(node->value, at->value)) return nullptr;
  }
  m_text.assign("");
  for (; at; at = at->next) {
    // An empty component (a copy that found no memory) names nothing.
    if (at->value.length() == 0) return nullptr;
    std::uint32_t before = m_text.length();
    if (before > 0) m_text.append("/");
    m_text.append(at->value.chars());
    // Detects an append that ran out of memory: after "c" (length 1), adding "/" and "dd" has to
    // give 1 + 1 + 2 = 4. A shortened text would name a different file.
    if (m_text.length() != before + (before > 0 ? 1 : 0) + at->value.length()) return nullptr;
  }
  return m_text.chars();
}

t_book_folder::t_handle t_book_folder::source_handle() {
  // A failed open is not remembered, so the next call tries again.
  if (m_source_handle == t_file::k_no_handle) {
    const char* text = m_source.prefix_text(0);
    // The empty root of "/" alone has an empty text.
    if (text && !*text && m_source.component_count() == 1) text = m_source.separator();
    if (text) m_source_handle = open_root(text, false);
  }
  return m_source_handle;
}

t_book_folder::t_handle t_book_folder::open_output_root(bool make) {
  t_handle handle = t_file::k_no_handle;
  if (m_output_named) {
    const char* text = m_output.prefix_text(0);
    if (text) handle = open_root(text, make);
  } else {
    t_string below_source(below(m_source, m_output));
    char* pieces[k_depth];
    std::uint32_t count = below_source.chars() ? cut_pieces(below_source.chars(), pieces, k_depth) : 0;
    t_handle parent = count > 0 && count <= k_depth ? source_handle() : t_file::k_no_handle;
    for (std::uint32_t i = 0; parent != t_file::k_no_handle && i < count; ++i) {
      handle = open_below(parent, pieces[i], make);
      if (parent != m_source_handle) close_handle(parent);
      parent = handle;
    }
  }
  return handle;
}

t_book_folder::t_handle t_book_folder::unlocked_output_root(bool make) {
  // make counts only while no probe is open; a kept probe is answered as it is.
  if (m_root_probe == t_file::k_no_handle) m_root_probe = open_output_root(make);
  return m_root_probe;
}

t_book_folder::t_handle t_book_folder::open_output_for_reads() {
  // Remembers whether the compile already had the source root open, so that only a handle opened
  // by this call is closed below.
  bool held = m_source_handle != t_file::k_no_handle;
  t_handle handle = open_output_root(false);
  // A source root opened for the way there is let go again.
  if (!held && m_source_handle != t_file::k_no_handle) {
    close_handle(m_source_handle);
    m_source_handle = t_file::k_no_handle;
  }
  return handle;
}

void t_book_folder::close_reads_root(t_handle folder) {
  if (folder != t_file::k_no_handle) close_handle(folder);
}

void t_book_folder::take_output_root(e_lock lock) {
  l_folder& root = m_folders[0];
  root.handle = m_root_probe;
  root.name.assign("");
  // Slot 0 now owns the handle; clearing the probe keeps release from closing it twice.
  m_root_probe = t_file::k_no_handle;
  m_lock = lock;
  // Sweeping comes after the lock was tried, since another compile's temporaries may be in use
  // until then. The answer is kept for prepare, which passes it on as absent.
  root.empty = empty_after_stale_removed(root.handle);
}

t_book_folder::e_lock t_book_folder::lock_output() {
  // Once the root is taken, the first outcome is repeated without a new attempt.
  if (m_folders[0].handle != t_file::k_no_handle) return m_lock;
  t_handle handle = unlocked_output_root(true);
  if (handle == t_file::k_no_handle) return e_lock::unlocked;
  e_lock got = lock_folder(handle, false, m_lock_handle);
  // When busy, the handle stays in m_root_probe and slot 0 stays empty, so a later call can try
  // the lock again on the same handle.
  if (got != e_lock::busy) take_output_root(got);
  return got;
}

t_book_folder::t_handle t_book_folder::output_handle(bool make) {
  l_folder& root = m_folders[0];
  if (root.handle != t_file::k_no_handle) return root.handle;
  t_handle handle = unlocked_output_root(make);
  if (handle == t_file::k_no_handle) return handle;
  // Unlike lock_output, this waits for the lock, so a first write or copy can block here while
  // another compile holds the site.
  take_output_root(lock_folder(handle, true, m_lock_handle));
  return handle;
}

bool t_book_folder::in_output(const t_file& file) {
  if (!file.is_open()) return false;
  // The probe will do for this question: nothing is made and no lock is taken. Without an output
  // root, no file can lie in it.
  t_handle root = m_folders[0].handle != t_file::k_no_handle ? m_folders[0].handle : unlocked_output_root(false);
  return root != t_file::k_no_handle && lies_in(root, file.handle());
}

t_book_folder::e_read t_book_folder::open_settled(t_handle root, const char* text, t_file& file) {
  e_read read = open_beneath(root, text, file);
  if (!m_writes || !m_writes->writes_outstanding()) return read;
  // A file of the site may be one that a write on its way replaces or makes.
  if (read == e_read::opened ? !in_output(file) : read != e_read::missing) return read;
  // The first handle may show the old content, and the second open needs a file without a handle.
  // It is also closed before settle because an open file can block a rename on Windows.
  file.close();
  m_writes->settle();
  return open_beneath(root, text, file);
}

t_book_folder::t_handle t_book_folder::output_folder(const char* text, bool make, t_string& name, bool* empty) {
  t_string copy(text);
  char* pieces[k_depth];
  std::uint32_t count = copy.chars() ? cut_pieces(copy.chars(), pieces, k_depth) : 0;
  if (count == 0 || count > k_depth) return t_file::k_no_handle;
  name.assign(pieces[count - 1]);
  if (!name.chars()) return t_file::k_no_handle;
  t_handle folder = output_handle(make);
  if (empty) *empty = m_folders[0].empty;
  t_string walked;
  for (std::uint32_t i = 0; folder != t_file::k_no_handle && i + 1 < count; ++i) {
    if (i > 0) walked.append("/");
    walked.append(pieces[i]);
    if (!walked.chars()) return t_file::k_no_handle;
    l_folder* cached = nullptr;
    for (std::uint32_t slot = 1; slot < k_cached && !cached; ++slot) {
      if (m_folders[slot].handle != t_file::k_no_handle && same(m_folders[slot].name, walked)) cached = &m_folders[slot];
    }
    for (auto* node = m_aside.head(); node && !cached; node = node->next) {
      if (same(node->value.name, walked)) cached = &node->value;
    }
    if (cached) {
      folder = cached->handle;
      if (empty) *empty = cached->empty;
      continue;
    }
    l_folder& slot = m_folders[m_next];
    // A held handle that finds no room aside keeps its slot, and this folder is not reached.
    if (let_go_failed(slot)) return t_file::k_no_handle;
    t_handle opened = open_below(folder, pieces[i], make);
    if (opened == t_file::k_no_handle) return opened;
    slot.empty = empty_after_stale_removed(opened);
    if (empty) *empty = slot.empty;
    m_next = m_next + 1 < k_cached ? m_next + 1 : 1;
    slot.handle = opened;
    slot.name.assign(walked.chars());
    folder = opened;
  }
  return folder;
}

t_book_folder::t_handle t_book_folder::held_output_folder(const t_path& folder) {
  const char* text = below(m_output, folder);
  if (!text) {
    // below answers null for the root itself as well as for a path outside, so the full texts are
    // compared to tell the two apart.
    bool root = n_character::text_same(folder.prefix_text(0), m_output.prefix_text(0));
    return root ? output_handle(false) : t_file::k_no_handle;
  }
  // output_folder takes the last piece for a file's name: one more is added.
  t_string inside(text);
  // For "img" the text becomes "img/.yqtb", and output_folder answers the handle of "img". The
  // added piece is never opened.
  inside.append("/.yqtb");
  t_string name;
  return inside.chars() ? output_folder(inside.chars(), false, name) : t_file::k_no_handle;
}

bool t_book_folder::list_output_failed(const t_path& folder, l_listed found, void* context) {
  t_handle handle = held_output_folder(folder);
  return handle == t_file::k_no_handle || list_in_failed(handle, found, context);
}

t_book_folder::e_remove t_book_folder::remove_output(const t_path& folder, const char* name) {
  t_handle handle = held_output_folder(folder);
  // An empty name is refused here, before it reaches the system layer.
  if (handle == t_file::k_no_handle || !name || !*name) return e_remove::failed;
  return remove_in(handle, name);
}

t_book_folder::e_read t_book_folder::open_read(const t_path& path, t_file& file) {
  // Null also covers the source root itself, which is therefore reported as outside.
  const char* text = below(m_source, path);
  if (!text) return e_read::outside;
  t_handle root = source_handle();
  if (root == t_file::k_no_handle) return e_read::unreadable;
  return open_settled(root, text, file);
}

t_book_folder::e_write t_book_folder::write(const t_path& path, const void* bytes, std::uint32_t count) {
  t_prepared prepared;
  e_write settled = prepare(path, prepared);
  // From prepare, written means only that the folder and names are ready; no bytes have been
  // stored yet.
  if (settled != e_write::written) return settled;
  settled = write_prepared(prepared, bytes, count);
  if (prepared.held) settled = finish_held(prepared);
  // Runs whatever the outcome, so that the next prepare can start with a named temporary if this
  // write needed one.
  learn(prepared);
  return settled;
}

bool t_book_folder::prepared_in_last_folder(const t_path& path, t_prepared& write) {
  if (m_last.handle == t_file::k_no_handle) return false;
  // The folder's text, then one plain name: the text that prepare would walk.
  const t_path::l_components::l_node* last = path.components().tail();
  if (!last || !is_plain_name(last->value)) return false;
  const char* text = path.prefix_text(0);
  if (!text || std::strncmp(text, m_last.text.chars(), m_last.length) != 0) return false;
  if (!n_character::text_same(text + m_last.length, last->value.chars())) return false;
  if (prepare_in_failed(m_last.handle, last->value.chars(), write)) return false;
  write.folder = m_last.handle;
  write.absent = m_last.empty;
  return true;
}

t_book_folder::e_write t_book_folder::prepare(const t_path& path, t_prepared& write) {
  write.folder = t_file::k_no_handle;
  write.named = m_names_taken;
  write.needed_name = false;
  write.held = false;
  // Pages go one after another into one folder: its walk is not done again.
  if (prepared_in_last_folder(path, write)) return e_write::written;
  const char* text = below(m_output, path);
  if (!text) return e_write::not_opened;
  bool empty = false;
  t_handle folder = output_folder(text, true, m_name, &empty);
  if (folder == t_file::k_no_handle || prepare_in_failed(folder, m_name.chars(), write)) return e_write::not_opened;
  write.folder = folder;
  write.absent = empty;
  const t_path::l_components::l_node* last = path.components().tail();
  const char* whole_text = path.prefix_text(0);
  if (last && is_plain_name(last->value) && whole_text) {
    // The path's text up to its last component, the separator included.
    std::size_t length = n_character::text_len(whole_text) - last->value.length();
    m_last.text.assign(whole_text, static_cast<std::uint32_t>(length));
    m_last.length = static_cast<std::uint32_t>(length);
    // A copy that found no memory remembers nothing.
    bool whole = m_last.text.length() == length && length > 0;
    m_last.handle = whole ? folder : t_file::k_no_handle;
    m_last.empty = empty;
  }
  return e_write::written;
}

t_book_folder::e_copy t_book_folder::copy(const t_path& destination, const t_path& source, bool always) {
  const char* from = below(m_source, source);
  if (!from) return e_copy::source_outside;
  // A copy is needed because the call of below for the destination reuses m_text.
  t_string source_text(from);
  // The document was opened from this folder: it is there, but not to be opened now.
  t_handle root = source_handle();
  if (!source_text.chars() || root == t_file::k_no_handle) return e_copy::failed;
  // The source is judged first, whether the destination's folder exists or not.
  t_file input;
  switch (open_settled(root, source_text.chars(), input)) {
    case e_read::opened: break;
    case e_read::missing: return e_copy::source_missing;
    case e_read::outside: return e_copy::source_outside;
    case e_read::unreadable: return e_copy::failed;
  }
  t_string name;
  const char* to = below(m_output, destination);
  // With make false, a missing destination folder ends in failed instead of being created.
  t_handle folder = to ? output_folder(to, false, name) : t_file::k_no_handle;
  if (folder != t_file::k_no_handle && m_writes && m_writes->writes_outstanding() &&
      m_writes->writes_to(folder, name.chars())) {
    // A page on its way to that name lands first; its folder is reached again.
    m_writes->settle();
    to = below(m_output, destination);
    folder = to ? output_folder(to, false, name) : t_file::k_no_handle;
  }
  if (folder == t_file::k_no_handle) return e_copy::failed;
  // The name was filled in by output_folder, and input is the handle opened above, so the source
  // is not looked up by path again.
  return copy_in(input, folder, name.chars(), always);
}

}  // namespace n_files
