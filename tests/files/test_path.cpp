// Tests of paths and splitters.
#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <initializer_list>
#include <string>

#include "files/path.h"
#include "frame/allocator.h"
#ifdef _WIN32
#include "files/win32/names.h"
#endif

using n_files::t_backslash_splitter;
using n_files::t_path;
using n_files::t_slash_splitter;
using n_files::t_splitter;
using n_character::t_string;

namespace {

struct l_case {
  const char* start;  // joined first with the same splitter; null: a new path
  const char* text;
  std::initializer_list<const char*> components;
  const char* whole;   // prefix_text(0)
  const char* folder;  // folder_text()
};

void expect_components(const t_path& path, std::initializer_list<const char*> expected) {
  ASSERT_EQ(path.component_count(), expected.size());
  const t_path::l_components::l_node* node = path.components().head();
  for (const char* text : expected) {
    const char* got = node->value.text();
    EXPECT_STREQ(got, text);
    node = node->next;
  }
}

template <class S>
void run_cases(std::initializer_list<l_case> cases) {
  for (const l_case& c : cases) {
    SCOPED_TRACE(c.text);
    S splitter;
    t_path path;
    if (c.start) path.join(c.start, &splitter);
    path.join(c.text, &splitter);
    expect_components(path, c.components);
    EXPECT_STREQ(path.prefix_text(0), c.whole);
    EXPECT_STREQ(path.folder_text(), c.folder);
  }
}

}  // namespace

TEST(BackslashSplitter, JoinsWindowsPaths) {
  run_cases<t_backslash_splitter>({
      {nullptr, "C:\\docs\\book.txt", {"C:", "docs", "book.txt"}, "C:\\docs\\book.txt", "C:\\docs\\book.txt\\"},
      {nullptr, "C:\\a\\.\\b\\..\\c", {"C:", "a", "c"}, "C:\\a\\c", "C:\\a\\c\\"},
      {nullptr, "C:\\a\\..\\..\\..", {"C:"}, "C:", "C:\\"},
      {nullptr, "C:", {"C:"}, "C:", "C:\\"},
      {nullptr, "\\tmp\\x", {"", "tmp", "x"}, "\\tmp\\x", "\\tmp\\x\\"},
      {"C:\\x", "C:foo", {"C:", "x", "C:foo"}, "C:\\x\\C:foo", "C:\\x\\C:foo\\"},
      {nullptr, "C:foo\\bar", {"", "C:foo", "bar"}, "\\C:foo\\bar", "\\C:foo\\bar\\"},
      {nullptr, "a\\b", {"", "a", "b"}, "\\a\\b", "\\a\\b\\"},
      {"C:\\x", "a\\b", {"C:", "x", "a", "b"}, "C:\\x\\a\\b", "C:\\x\\a\\b\\"},
      {"C:\\x", "D:\\y", {"D:", "y"}, "D:\\y", "D:\\y\\"},
      {nullptr, "..\\a", {"", "a"}, "\\a", "\\a\\"},
      {nullptr, "C:\\\\a\\\\\\b\\", {"C:", "a", "b"}, "C:\\a\\b", "C:\\a\\b\\"},
      {nullptr, "ab:\\x", {"ab:", "x"}, "ab:\\x", "ab:\\x\\"},
      // 0x5C as the second byte of a double-byte character stays inside the component.
      {nullptr, "C:\\x\x95\\y\\f.txt", {"C:", "x\x95\\y", "f.txt"}, "C:\\x\x95\\y\\f.txt", "C:\\x\x95\\y\\f.txt\\"},
      {nullptr, "C:\\\x95\\\\\x95\\", {"C:", "\x95\\", "\x95\\"}, "C:\\\x95\\\\\x95\\", "C:\\\x95\\\\\x95\\\\"},
      {nullptr, "C:\\\xE0\\\\\xFC\\\\z", {"C:", "\xE0\\", "\xFC\\", "z"}, "C:\\\xE0\\\\\xFC\\\\z", "C:\\\xE0\\\\\xFC\\\\z\\"},
      {nullptr, "\x83\\\\a", {"", "\x83\\", "a"}, "\\\x83\\\\a", "\\\x83\\\\a\\"},
      // After a byte that is not Shift_JIS every byte is single, so the backslash separates.
      {nullptr, "C:\\\xFD\x95\\b", {"C:", "\xFD\x95", "b"}, "C:\\\xFD\x95\\b", "C:\\\xFD\x95\\b\\"},
      {nullptr, "C:\\\x95 \\b", {"C:", "\x95 ", "b"}, "C:\\\x95 \\b", "C:\\\x95 \\b\\"},
      {nullptr, "C:\\\xA5\\b", {"C:", "\xA5", "b"}, "C:\\\xA5\\b", "C:\\\xA5\\b\\"},
      // Device, long-path and network forms.
      {nullptr, "\\\\?\\C:\\x", {"\\\\?\\C:", "x"}, "\\\\?\\C:\\x", "\\\\?\\C:\\x\\"},
      {nullptr, "\\\\.\\dev", {"\\\\.\\dev"}, "\\\\.\\dev", "\\\\.\\dev\\"},
      {nullptr, "\\\\?\\C:\\a\\..\\..", {"\\\\?\\C:"}, "\\\\?\\C:", "\\\\?\\C:\\"},
      {nullptr, "\\\\", {""}, "", "\\"},
      {nullptr, "\\\\\\x", {"", "x"}, "\\x", "\\x\\"},
      {nullptr, "\\\\server\\share\\f", {"\\\\server", "share", "f"}, "\\\\server\\share\\f", "\\\\server\\share\\f\\"},
      {nullptr, "\\\\server\\..\\..", {"\\\\server"}, "\\\\server", "\\\\server\\"},
  });
}

TEST(SlashSplitter, JoinsPosixPaths) {
  run_cases<t_slash_splitter>({
      {nullptr, "/home/u/book.txt", {"", "home", "u", "book.txt"}, "/home/u/book.txt", "/home/u/book.txt/"},
      {nullptr, "a/b", {"", "a", "b"}, "/a/b", "/a/b/"},
      {"/x", "a/b", {"", "x", "a", "b"}, "/x/a/b", "/x/a/b/"},
      {"/x/y", "/z", {"", "z"}, "/z", "/z/"},
      {nullptr, "/a/./b/../c", {"", "a", "c"}, "/a/c", "/a/c/"},
      {nullptr, "/a/../../..", {""}, "", "/"},
      {nullptr, "/", {""}, "", "/"},
      {nullptr, "//a///b//", {"", "a", "b"}, "/a/b", "/a/b/"},
      {nullptr, "./a/.", {"", "a"}, "/a", "/a/"},
      // No drive roots; a backslash is an ordinary byte here.
      {nullptr, "C:/x", {"", "C:", "x"}, "/C:/x", "/C:/x/"},
      {"/d", "\x95\\/a\\b", {"", "d", "\x95\\", "a\\b"}, "/d/\x95\\/a\\b", "/d/\x95\\/a\\b/"},
      // A lead byte cannot take a slash as its second byte.
      {nullptr, "/\x95/x", {"", "\x95", "x"}, "/\x95/x", "/\x95/x/"},
  });
}

TEST(Path, NewPathHasOneEmptyComponentAndNoSeparator) {
  t_path path;
  EXPECT_EQ(path.component_count(), 1u);
  EXPECT_STREQ(path.prefix_text(0), "");
  EXPECT_STREQ(path.folder_text(), "");
  EXPECT_EQ(path.separator(), nullptr);
}

TEST(Path, PrefixTextCoversTheFirstComponents) {
  t_backslash_splitter splitter;
  t_path path;
  path.join("C:\\docs\\book.txt", &splitter);
  EXPECT_EQ(path.component_count(), 3u);
  struct {
    std::uint32_t n;
    const char* text;
  } prefixes[] = {{2, "C:\\docs"}, {1, "C:"}, {3, "C:\\docs\\book.txt"}, {7, "C:\\docs\\book.txt"},
                  {2, "C:\\docs"}, {0, "C:\\docs\\book.txt"}, {1, "C:"}};
  for (auto& p : prefixes) {
    SCOPED_TRACE(p.n);
    EXPECT_STREQ(path.prefix_text(p.n), p.text);
  }
  // folder_text after a partial prefix is the whole path again.
  EXPECT_STREQ(path.folder_text(), "C:\\docs\\book.txt\\");
  EXPECT_STREQ(path.prefix_text(2), "C:\\docs");
  EXPECT_STREQ(path.folder_text(), "C:\\docs\\book.txt\\");
}

TEST(Path, ChangesRebuildTheCachedTexts) {
  t_backslash_splitter splitter;
  t_path path;
  path.join("C:\\out", &splitter);
  EXPECT_STREQ(path.prefix_text(0), "C:\\out");
  path.add_component("html");
  EXPECT_STREQ(path.prefix_text(0), "C:\\out\\html");
  path.add_component("page.html");
  EXPECT_STREQ(path.folder_text(), "C:\\out\\html\\page.html\\");
  path.drop_last();
  path.drop_last();
  EXPECT_STREQ(path.prefix_text(0), "C:\\out");
  path.drop_last();
  path.drop_last();  // the root stays
  EXPECT_EQ(path.component_count(), 1u);
  EXPECT_STREQ(path.prefix_text(0), "C:");
  path.make_empty();
  EXPECT_EQ(path.component_count(), 1u);
  EXPECT_STREQ(path.prefix_text(0), "");
  EXPECT_STREQ(path.folder_text(), "\\");  // the separator survives
}

TEST(Path, JoinWithoutSplitterAddsOneComponent) {
  t_backslash_splitter splitter;
  t_path path;
  path.join("C:\\x\\y", &splitter);
  path.join("pic\\a.png");
  expect_components(path, {"C:", "x", "y", "pic\\a.png"});
  path.join(".");
  path.join("..");
  expect_components(path, {"C:", "x", "y"});
  path.join("..", nullptr);
  path.join("..", nullptr);
  path.join("..", nullptr);
  expect_components(path, {"C:"});
  EXPECT_STREQ(path.separator(), "\\");
}

TEST(Path, CopiesAreIndependent) {
  t_backslash_splitter splitter;
  t_path path;
  path.join("C:\\a\\b", &splitter);
  EXPECT_STREQ(path.prefix_text(2), "C:\\a");
  t_path copy(path);
  EXPECT_STREQ(copy.prefix_text(2), "C:\\a");
  copy.add_component("c");
  EXPECT_STREQ(copy.prefix_text(0), "C:\\a\\b\\c");
  EXPECT_STREQ(path.prefix_text(0), "C:\\a\\b");
  t_path assigned;
  assigned = copy;
  assigned.drop_last();
  assigned.drop_last();
  EXPECT_STREQ(assigned.folder_text(), "C:\\a\\");
  EXPECT_STREQ(copy.prefix_text(0), "C:\\a\\b\\c");
}

// A child of a folder made again and again (a page after another) changes
// only its last name, its texts composed anew from their tail; any change of
// the folder or of the child itself makes it a copy of the folder again.
TEST(Path, AChildOfAFolderTakesEachNewNameAndFollowsTheFolder) {
  t_slash_splitter splitter;
  t_path folder, other, child;
  folder.join("/out/html", &splitter);
  other.join("/elsewhere", &splitter);
  auto expect_child = [&](const t_path& of, const char* name, const char* whole) {
    child.assign_child(of, name);
    EXPECT_STREQ(child.prefix_text(0), whole);
    EXPECT_STREQ(child.folder_text(), (std::string(whole) + "/").c_str());
    t_path fresh(of);
    fresh.add_component(name);
    EXPECT_STREQ(child.prefix_text(0), fresh.prefix_text(0));
    EXPECT_EQ(child.component_count(), of.component_count() + 1);
    EXPECT_STREQ(child.prefix_text(2), "/out");
  };
  expect_child(folder, "page1.html", "/out/html/page1.html");
  expect_child(folder, "a-much-longer-name-than-before.html", "/out/html/a-much-longer-name-than-before.html");
  expect_child(folder, "p.html", "/out/html/p.html");
  EXPECT_STREQ(child.prefix_text(3), "/out/html");
  expect_child(folder, "", "/out/html/");
  expect_child(folder, "q.html", "/out/html/q.html");
  // The folder changes: the child follows it.
  folder.add_component("sub");
  expect_child(folder, "r.html", "/out/html/sub/r.html");
  folder.drop_last();
  expect_child(folder, "s.html", "/out/html/s.html");
  // The child changed by itself, or another folder of as many components.
  child.replace_last("x");
  child.add_component("y");
  expect_child(folder, "t.html", "/out/html/t.html");
  t_path same_depth;
  same_depth.join("/out/else", &splitter);
  child.assign_child(same_depth, "u.html");
  EXPECT_STREQ(child.prefix_text(0), "/out/else/u.html");
  // A copy of the child is a copy, not the folder's child.
  t_path copy(child);
  copy.assign_child(folder, "v.html");
  EXPECT_STREQ(copy.prefix_text(0), "/out/html/v.html");
  copy.assign_child(other, "w.html");
  EXPECT_STREQ(copy.prefix_text(0), "/elsewhere/w.html");
}

TEST(Path, OutOfMemory) {
  using n_memory::t_allocator;
  // The list of a new path cannot be made: thrown.
  t_allocator::fail_nth(1);
  EXPECT_THROW({ t_path path; }, t_path::l_components::t_exception);

  t_backslash_splitter splitter;
  t_path path;
  path.join("C:\\a", &splitter);
  t_allocator::fail_nth(1);
  EXPECT_THROW({ t_path copy(path); }, t_path::l_components::t_exception);

  // A node that cannot be allocated is not added, and the path names nothing
  // from then on, nor does a copy of it, until it is made empty.
  t_allocator::fail_nth(1);
  path.add_component("b");
  t_allocator::fail_nth(0);
  EXPECT_EQ(path.component_count(), 2u);
  EXPECT_FALSE(path.whole());
  EXPECT_EQ(path.prefix_text(0), nullptr);
  EXPECT_FALSE(t_path(path).whole());
  path.make_empty();
  path.join("C:\\a", &splitter);
  ASSERT_TRUE(path.whole());

  // Every allocation of a join, an append or a copy may fail: the path is
  // then either whole with the texts it should have, or names nothing. A
  // lost component, component text or separator would name another file.
  for (unsigned n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    t_path built;
    t_path copied;
    t_slash_splitter slash;
    t_allocator::fail_nth(n);
    try {
      built.join("/tmp/book/output", &slash);
      built.add_component("html");
      copied = built;
    } catch (const n_frame::t_exception&) {
      // A list that cannot be copied is thrown; the copy stays as it was.
    }
    t_allocator::fail_nth(0);
    for (const t_path* p : {&built, &copied}) {
      if (!p->whole()) {
        EXPECT_EQ(p->prefix_text(0), nullptr);
      } else if (p->component_count() > 1) {
        EXPECT_STREQ(p->prefix_text(0), "/tmp/book/output/html");
      }
    }
  }

  // A cached text that cannot be allocated reads as null; the next request recovers.
  // Longer than the first 64-byte block that a copied text already holds.
  const char* long_name = "0123456789012345678901234567890123456789012345678901234567890123456789";
  t_path fresh(path);
  fresh.add_component(long_name);
  t_allocator::fail_nth(1);
  EXPECT_EQ(fresh.prefix_text(0), nullptr);
  t_allocator::fail_nth(2);
  EXPECT_EQ(fresh.folder_text(), nullptr);
  t_allocator::fail_nth(0);
  t_string expected("C:\\a\\");
  expected.append(long_name);
  EXPECT_STREQ(fresh.prefix_text(0), expected.chars());
}

TEST(Splitter, NextWithoutRootGivesNothing) {
  t_backslash_splitter backslash;
  t_slash_splitter slash;
  t_splitter* splitters[] = {&backslash, &slash};
  for (t_splitter* s : splitters) {
    std::uint32_t length = 7;
    EXPECT_EQ(s->next(length), nullptr);
    EXPECT_EQ(s->root(nullptr, length), nullptr);
    EXPECT_EQ(s->next(length), nullptr);
  }
  EXPECT_STREQ(backslash.separator(), "\\");
  EXPECT_STREQ(slash.separator(), "/");
}

// ---- place_in and lies_below ---------------------------------------------

namespace {

using n_files::e_place;

struct l_place_case {
  const char* folder;
  const char* path;
  e_place place;
  bool narrow_only;  // CP932 bytes that a wide text would not keep
};

const l_place_case k_place_cases[] = {
    {"/a/b", "/a/b/c", e_place::below, false},
    {"/a/b", "/a/b/c/d.html", e_place::below, false},
    {"/a/b", "/a/b", e_place::folder, false},
    {"/a/b", "/a/b/", e_place::folder, false},
    {"/a/b/", "/a/b", e_place::folder, false},
    {"/a/b/", "/a/b/c", e_place::below, false},
    {"/a/b", "/a/b//c", e_place::below, false},
    {"/a/b", "/a/b/./c", e_place::below, false},
    {"/a/b", "/a/b/.", e_place::folder, false},
    // A prefix of the text is not a folder above it.
    {"/a/b", "/a/bc", e_place::outside, false},
    {"/a/b", "/a/bc/d", e_place::outside, false},
    {"/a/b", "/a", e_place::outside, false},
    {"/a/b", "/a/c/d", e_place::outside, false},
    {"/a/b", "/", e_place::outside, false},
    // "..": inside it may go back, never above the folder.
    {"/a/b", "/a/b/c/..", e_place::folder, false},
    {"/a/b", "/a/b/c/../d", e_place::below, false},
    {"/a/b", "/a/b/..", e_place::outside, false},
    {"/a/b", "/a/b/../b/c", e_place::outside, false},
    {"/a/b", "/a/b/c/../../../a/b/c", e_place::outside, false},
    {"/a/b", "/a/../a/b/c", e_place::outside, false},
    {"/a/x/../b", "/a/b/c", e_place::outside, false},
    // Roots.
    {"/", "/x", e_place::below, false},
    {"/", "/", e_place::folder, false},
    {"/a", "//a/x", e_place::outside, false},
    // Relative texts: below one another, never below an absolute one.
    {"a/b", "a/b/c", e_place::below, false},
    {"a", "a/../b", e_place::outside, false},
    {"/a/b", "a/b/c", e_place::outside, false},
    {"a/b", "/a/b/c", e_place::outside, false},
    {"", "x", e_place::outside, false},
    {"", "", e_place::outside, false},
    // Either separator, on every system.
    {"/a/b", "/a/b\\c", e_place::below, false},
    {"/a/b", "/a/b\\..\\..\\x", e_place::outside, false},
    {"\\a\\b", "/a/b/c", e_place::below, false},
    // A 0x5C that ends a double-byte character separates nothing.
    {"/a/\x83", "/a/\x83\x5C" "c", e_place::outside, true},
    {"/a/\x83\x5C", "/a/\x83\x5C/c", e_place::below, true},
    {"/a/\x83\x5C", "/a/\x83\x5C\x5C" "c", e_place::below, true},
    // Windows forms: drives, network and device paths.
    {"C:\\book", "C:\\book\\x", e_place::below, false},
    {"C:\\book", "C:\\bookx", e_place::outside, false},
    {"C:\\book", "D:\\book\\x", e_place::outside, false},
    {"C:\\book", "C:book\\x", e_place::outside, false},
    {"C:\\book", "C:\\book\\x\\..\\..\\y", e_place::outside, false},
    {"\\\\server\\share", "\\\\server\\share\\x", e_place::below, false},
    {"\\\\server\\share", "\\server\\share\\x", e_place::outside, false},
    {"\\\\?\\C:\\book", "\\\\?\\C:\\book\\x", e_place::below, false},
    {"\\\\.\\C:\\book", "\\\\C:\\book\\x", e_place::outside, false},
};

std::wstring widened(const char* text) { return std::wstring(text, text + std::strlen(text)); }

bool same_wide(const wchar_t* a, std::int32_t a_length, const wchar_t* b, std::int32_t b_length) {
  return std::wstring(a, a_length) == std::wstring(b, b_length);
}

bool same_wide_any_case(const wchar_t* a, std::int32_t a_length, const wchar_t* b, std::int32_t b_length) {
  if (a_length != b_length) return false;
  for (std::int32_t i = 0; i < a_length; ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

}  // namespace

TEST(PlaceIn, TellsFolderBelowAndOutsideFromTheTexts) {
  for (const l_place_case& c : k_place_cases) {
    SCOPED_TRACE(std::string(c.folder) + " | " + c.path);
    EXPECT_EQ(n_files::place_in(c.folder, c.path), c.place);
    EXPECT_EQ(n_files::lies_below(c.folder, c.path), c.place == e_place::below);
    if (c.narrow_only) continue;
    EXPECT_EQ(n_files::place_in(widened(c.folder).c_str(), widened(c.path).c_str(), same_wide), c.place);
  }
}

TEST(PlaceIn, MissingTextsLieNowhere) {
  EXPECT_EQ(n_files::place_in(nullptr, "/a"), e_place::outside);
  EXPECT_EQ(n_files::place_in("/a", nullptr), e_place::outside);
  EXPECT_EQ(n_files::place_in(nullptr, L"/a", same_wide), e_place::outside);
}

TEST(PlaceIn, WideComponentsAreComparedAsTheSystemCompares) {
  // Bytes are compared exactly; the system's names, as its comparison says.
  EXPECT_EQ(n_files::place_in("C:\\Book", "c:\\book\\x"), e_place::outside);
  EXPECT_FALSE(n_files::lies_below(L"C:\\Book", L"c:\\book\\x", same_wide));
  EXPECT_TRUE(n_files::lies_below(L"\\\\?\\C:\\Book", L"\\\\?\\c:\\BOOK\\x", same_wide_any_case));
  EXPECT_FALSE(n_files::lies_below(L"\\\\?\\C:\\Book", L"\\\\?\\c:\\BOOKS\\x", same_wide_any_case));
#ifdef _WIN32
  EXPECT_TRUE(n_files::lies_below(L"\\\\?\\C:\\Book", L"\\\\?\\c:\\BOOK\\x", n_files::n_win32::same_text));
  EXPECT_FALSE(n_files::lies_below(L"\\\\?\\C:\\Book", L"\\\\?\\c:\\BOOKS\\x", n_files::n_win32::same_text));
#endif
}

TEST(PlaceIn, PathsByTheirTexts) {
  t_slash_splitter slash;
  t_path root;
  root.join("/", &slash);
  t_path file = root;
  file.add_component("x.html");
  EXPECT_TRUE(n_files::lies_below(root, file));
  t_path book;
  book.join("/home/author/book", &slash);
  t_path picture = book;
  // A value added as one component may hold separators and "..".
  picture.add_component("pictures/../../other/p.png");
  EXPECT_EQ(n_files::place_in(book, picture), e_place::outside);
  t_path inside = book;
  inside.add_component("pictures\\p.png");
  EXPECT_TRUE(n_files::lies_below(book, inside));
  t_path itself = book;
  itself.add_component(".");
  EXPECT_EQ(n_files::place_in(book, itself), e_place::folder);
  EXPECT_EQ(n_files::place_in(t_path(), file), e_place::outside);
}

// ---- the pieces below a folder ------------------------------------------------

namespace {

struct l_pieces_case {
  const char* text;
  const char* kept;  // the pieces joined by "/"; null: ".." climbs above the start
  bool narrow_only;
};

const l_pieces_case k_pieces_cases[] = {
    {"a/b/c", "a/b/c", false},
    {"/a//b/", "a/b", false},
    {"./a/./b/.", "a/b", false},
    {"a\\b", "a/b", false},
    {"a/../b", "b", false},
    {"a/b/../../c", "c", false},
    {"a/..", "", false},
    {"", "", false},
    {"..", nullptr, false},
    {"a/../../b", nullptr, false},
    {"./../a", nullptr, false},
    {"...", "...", false},
    {"..a/b..", "..a/b..", false},
    // 0x5C after a lead byte is the character's: no piece ends there.
    {"\x95\x5C/x", "\x95\x5C/x", true},
    {"\x95\x5C\\..\\x", "x", true},
    {"\x95\x5C..\\x", "\x95\x5C../x", true},
};

std::string joined(char** pieces, std::uint32_t count) {
  std::string out;
  for (std::uint32_t i = 0; i < count; ++i) out += (i ? "/" : "") + std::string(pieces[i]);
  return out;
}

}  // namespace

TEST(PathRule, PiecesBelowAFolderKeepToTheDotDotRule) {
  for (const l_pieces_case& c : k_pieces_cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    char* pieces[8];
    std::uint32_t count = n_files::cut_pieces(text.data(), pieces, 8);
    if (!c.kept) {
      EXPECT_EQ(count, 9u);
    } else {
      ASSERT_LE(count, 8u);
      EXPECT_EQ(joined(pieces, count), c.kept);
    }
    if (c.narrow_only) continue;
    std::wstring wide = widened(c.text);
    bool failed = n_files::resolve_pieces_failed(wide.data());
    EXPECT_EQ(failed, c.kept == nullptr);
    if (c.kept) {
      std::wstring expected = widened(c.kept);
      for (wchar_t& unit : expected) unit = unit == L'/' ? L'\\' : unit;
      EXPECT_EQ(std::wstring(wide.c_str()), expected);
    }
  }
  // More pieces than room are refused as a climb is.
  std::string deep = "a/b/c";
  char* two[2];
  EXPECT_EQ(n_files::cut_pieces(deep.data(), two, 2), 3u);
}

TEST(PathRule, SystemTextsAreCutAsTheSystemCutsThem) {
  n_frame::t_array<t_string> pieces;
  n_files::os_text_pieces("/a/./b/../../../c", pieces);
  ASSERT_EQ(pieces.count(), 1u);  // the system's "/.." is "/"
  EXPECT_STREQ(pieces[0].text(), "c");
#ifdef _WIN32
  EXPECT_EQ(n_files::place_in("C:\\a", "C:\\a\\b", n_files::e_cut::os_text), e_place::below);
#else
  // A backslash is a byte of a POSIX name.
  n_files::os_text_pieces("/a\\b/c", pieces);
  ASSERT_EQ(pieces.count(), 2u);
  EXPECT_STREQ(pieces[0].text(), "a\\b");
  EXPECT_EQ(n_files::place_in("/a", "/a\\b", n_files::e_cut::os_text), e_place::outside);
#endif
  EXPECT_EQ(n_files::place_in("/a", "/a/b", n_files::e_cut::os_text), e_place::below);
  // Directly in a folder, or deeper.
  EXPECT_EQ(n_files::depth_in(L"\\\\?\\C:\\a", L"\\\\?\\C:\\a\\b", same_wide), 1u);
  EXPECT_EQ(n_files::depth_in(L"\\\\?\\C:\\a", L"\\\\?\\C:\\a\\b\\c", same_wide), 2u);
  EXPECT_EQ(n_files::depth_in(L"\\\\?\\C:\\a", L"\\\\?\\C:\\a", same_wide), 0u);
  EXPECT_EQ(n_files::depth_in(L"\\\\?\\C:\\a", L"\\\\?\\C:\\b\\c", same_wide), n_files::k_outside);
}
