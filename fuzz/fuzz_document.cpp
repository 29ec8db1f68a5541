// Arbitrary bytes as a source document: reading, composition and output into
// a private folder with small fixed templates. Each input must end with a
// verdict, write nothing but below output/, leave no thread behind and give
// back the memory it took.
#include <dirent.h>
#include <ftw.h>
#include <sanitizer/allocator_interface.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/compile_host.h"
#include "files/codepage.h"
#include "files/document_kind.h"
#include "files/path.h"
#include "frame/allocator.h"
#include "frame/tstring.h"
#include "task/channel.h"

namespace {

using n_character::t_string;

void remove_tree(const char* path);
extern char g_root[64];

[[noreturn]] void fail(const char* what, const char* detail = "") {
  std::fprintf(stderr, "\n*** fuzz_document: %s %s\n", what, detail);
  if (g_root[0]) {
    char root[64];
    std::memcpy(root, g_root, sizeof root);
    g_root[0] = 0;
    remove_tree(root);
  }
  std::abort();
}

// Every marker; the page template has each twice, and the name marker eleven
// times so that the limit of ten fills is crossed.
const char* const k_page_template =
    "<html><!--yqtb_page_index--> <!--yqtb_page_index_chapter--> <!--yqtb_page_name-->\n"
    "<!--yqtb_page_prev--> <!--yqtb_page_prev_chapter--> <!--yqtb_page_next--> <!--yqtb_page_next_chapter-->\n"
    "<!--yqtb_page_image--> <!--yqtb_page_text--> <!--yqtb_page_text-->\n"
    "<!--yqtb_page_name--><!--yqtb_page_name--><!--yqtb_page_name--><!--yqtb_page_name--><!--yqtb_page_name-->"
    "<!--yqtb_page_name--><!--yqtb_page_name--><!--yqtb_page_name--><!--yqtb_page_name--><!--yqtb_page_name-->\n"
    "<!--yqtb_chapter_menu--><!--yqtb_menu--></html>\n";
const char* const k_other_page_template =
    "alt <!--yqtb_page_text--><!--yqtb_page_name--><!--yqtb_page_image--><!--yqtb_page_next-->\n";
const char* const k_menu_template = "<!--yqtb_menu-->|<!--yqtb_menu_index-->|<!--yqtb_menu--><!--yqtb_page_name-->\n";
const char* const k_chapter_template = "<!--yqtb_chapter_menu-->|<!--yqtb_chapter_page-->|<!--yqtb_menu-->\n";
const char* const k_top_template = "cover <!--yqtb_page_text-->\n";

// The folders of the run: root holds the book folder and nothing else.
char g_root[64] = {};
t_string g_book_folder;   // root/book: the folder of the source document
t_string g_output;        // root/book/output
t_string g_document;      // root/book/book.yqtb
t_string g_root_listing;  // names in root before the first input
t_string g_book_listing;  // names in the book folder before the first input

void write_bytes(const char* path, const void* bytes, std::size_t count) {
  std::FILE* out = std::fopen(path, "wb");
  if (!out) fail("cannot write", path);
  if (count && std::fwrite(bytes, 1, count, out) != count) fail("short write", path);
  std::fclose(out);
}

void write_text(const char* folder, const char* name, const char* text) {
  t_string path(folder);
  path.append("/");
  path.append(name);
  write_bytes(path.chars(), text, std::strlen(text));
}

// The sorted names of a folder, one per line, "output" left out when asked.
t_string listing(const char* folder, bool skip_output) {
  DIR* dir = opendir(folder);
  if (!dir) fail("cannot list", folder);
  char names[64][256];
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    if (skip_output && !std::strcmp(entry->d_name, "output")) continue;
    if (count == 64) fail("too many entries in", folder);
    std::snprintf(names[count++], 256, "%s", entry->d_name);
  }
  closedir(dir);
  for (int i = 1; i < count; ++i) {
    for (int j = i; j > 0 && std::strcmp(names[j - 1], names[j]) > 0; --j) {
      char swap[256];
      std::memcpy(swap, names[j], 256);
      std::memcpy(names[j], names[j - 1], 256);
      std::memcpy(names[j - 1], swap, 256);
    }
  }
  t_string all("");
  for (int i = 0; i < count; ++i) {
    all.append(names[i]);
    all.append("\n");
  }
  return all;
}

int remove_entry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

void remove_tree(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return;
  if (nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0) fail("cannot remove", path);
}

// The OS form of a CP932 path with "." and ".." resolved lexically; true
// when it stays strictly below the output folder.
bool below_output(const n_files::t_path& path) {
  t_string os;
  const char* text = path.prefix_text(0);
  if (!text || n_files::to_os_path_failed(os, text)) return true;  // cannot name a file at all
  char resolved[8192];
  std::size_t used = 0;
  const char* p = os.chars();
  if (*p != '/') return false;
  while (*p) {
    while (*p == '/') ++p;
    const char* end = p;
    while (*end && *end != '/') ++end;
    std::size_t n = static_cast<std::size_t>(end - p);
    if (n == 2 && p[0] == '.' && p[1] == '.') {
      while (used > 0 && resolved[used - 1] != '/') --used;
      if (used > 0) --used;
    } else if (n > 0 && !(n == 1 && p[0] == '.')) {
      if (used + n + 2 > sizeof resolved) return true;  // too long for the OS to open
      resolved[used++] = '/';
      std::memcpy(resolved + used, p, n);
      used += n;
    }
    p = end;
  }
  resolved[used] = 0;
  std::size_t base = g_output.length();
  return used > base + 1 && std::memcmp(resolved, g_output.chars(), base) == 0 && resolved[base] == '/';
}

class t_fuzz_host : public QTBconsoleHost {
 public:
  bool verdict = false;  // the last finished line was a verdict
  // True when the document was refused.
  bool compile_refused(const char* cp932_path) {
    n_files::t_slash_splitter splitter;
    m_source_path.make_empty();
    m_source_path.join(cp932_path, &splitter);
    if (begin_compile() == e_begin::refused) return true;
    for (int steps = 0; !step_compile(); ++steps) {
      if (steps > 4) fail("the compile did not end");
    }
    close_source();
    m_shared_file.close();
    return false;
  }

  bool save_file(n_frame::t_array_output& buffer, n_files::t_path& path) override {
    if (!below_output(path)) fail("save outside the output folder:", path.prefix_text(0));
    return QTBconsoleHost::save_file(buffer, path);
  }
  // A template that never ends (a device, a kernel file that says it is
  // empty) runs into the time and memory limits of the run; one that ends
  // must stay within what the folder can hold.
  e_read_file read_file(n_frame::t_array_output& buffer, n_files::t_path& path) override {
    e_read_file read = QTBconsoleHost::read_file(buffer, path);
    if (read == e_read_file::read && buffer.bytes().count() > k_template_limit) {
      fail("a template beyond any file of the run:", path.prefix_text(0));
    }
    return read;
  }
  static constexpr std::uint32_t k_template_limit = 64u << 20;

  bool copy_used_file(n_files::t_path& destination, n_files::t_path& source, bool always) override {
    if (!below_output(destination)) fail("copy outside the output folder:", destination.prefix_text(0));
    return QTBconsoleHost::copy_used_file(destination, source, always);
  }

 protected:
  void show(const char* text, bool finished) override {
    if (!text) fail("a null console line");
    std::size_t length = std::strlen(text);
    if (length >= k_buffer_size) fail("a console line beyond its buffer");
    if (finished) verdict = std::strncmp(text, "== ", 3) == 0;
  }
};

void prepare_folders() {
  const char* base = std::getenv("TMPDIR");
  if (!base || !*base || std::strlen(base) > 32) base = "/tmp";
  std::snprintf(g_root, sizeof g_root, "%s/yqtb-fuzz-XXXXXX", base);
  if (!mkdtemp(g_root)) fail("cannot make the temporary folder");
  g_book_folder.assign(g_root);
  g_book_folder.append("/book");
  if (mkdir(g_book_folder.chars(), 0700) != 0) fail("cannot make", g_book_folder.chars());
  t_string sub(g_book_folder.chars());
  sub.append("/sub");
  if (mkdir(sub.chars(), 0700) != 0) fail("cannot make", sub.chars());
  g_output.assign(g_book_folder.chars());
  g_output.append("/output");
  g_document.assign(g_book_folder.chars());
  g_document.append("/book.yqtb");
  const char* folder = g_book_folder.chars();
  write_text(folder, "template_page.html", k_page_template);
  write_text(folder, "template_menu.html", k_menu_template);
  write_text(folder, "template_chapter.html", k_chapter_template);
  write_text(folder, "template_top.html", k_top_template);
  write_text(folder, "alt.html", k_other_page_template);
  write_text(folder, "pic.png", "picture");
  write_text(sub.chars(), "pic.png", "picture in a sub-folder");
  write_text(folder, "book.yqtb", "");
  g_root_listing = listing(g_root, false);
  g_book_listing = listing(folder, true);
}

std::size_t g_grown = 0;         // memory kept across all inputs so far
std::size_t g_most_grown = 0;    // the most that one input kept
std::uint64_t g_inputs = 0;
std::uint64_t g_most_allocations = 0;  // allocator calls of the busiest input

void cleanup() {
  if (g_root[0]) remove_tree(g_root);
  std::fprintf(stderr, "fuzz_document: %llu inputs; memory kept: %zu bytes in all, at most %zu by one input; "
               "at most %llu allocations by one input\n",
               static_cast<unsigned long long>(g_inputs), g_grown, g_most_grown,
               static_cast<unsigned long long>(g_most_allocations));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepare_folders();
  std::atexit(cleanup);
  // A site output/html must exist for pictures in sub-folders to be copied:
  // the page file saved first creates it, so nothing to do here.
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  remove_tree(g_output.chars());
  write_bytes(g_document.chars(), data, size);

  std::size_t before = __sanitizer_get_current_allocated_bytes();
  std::uint64_t calls = n_memory::t_allocator::allocations();
  {
    t_fuzz_host* host = new t_fuzz_host;
    // Exactly the files that are no book are refused, and then nothing is written.
    n_files::t_document_sniffer sniffer;
    sniffer.feed(data, static_cast<std::uint32_t>(size));
    bool refused = host->compile_refused(g_document.chars());
    if (refused != sniffer.foreign()) fail(refused ? "a book was refused" : "a file that is no book was compiled");
    struct stat written;
    if (refused && stat(g_output.chars(), &written) == 0) fail("a refused file wrote", g_output.chars());
    if (!refused && !host->verdict) fail("the compile ended without a verdict");
    if (g_thread_count != 0 || g_thread_current) fail("a thread was left behind");
    delete host;
  }
  std::size_t after = __sanitizer_get_current_allocated_bytes();
  ++g_inputs;
  calls = n_memory::t_allocator::allocations() - calls;
  if (calls > g_most_allocations) g_most_allocations = calls;
  // Kept across inputs: the scratch strings of the split at "=" (a line at
  // most) and the converters of the code-page edge, opened once.
  if (after > before) {
    g_grown += after - before;
    if (after - before > g_most_grown) g_most_grown = after - before;
    if (after - before > 64 * 1024 || g_grown > 256 * 1024) {
      char detail[96];
      std::snprintf(detail, sizeof detail, "%zu bytes by this input, %zu in all", after - before, g_grown);
      fail("memory kept across inputs:", detail);
    }
  }

  if (listing(g_root, false).differs(g_root_listing.chars())) fail("a file appeared beside the book folder in", g_root);
  if (listing(g_book_folder.chars(), true).differs(g_book_listing.chars())) {
    fail("a file appeared in the book folder", g_book_folder.chars());
  }
  return 0;
}
