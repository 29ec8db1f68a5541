// QTBhtmlConverter's output: templates and markers, pages, chapters, menus and the cover.
#include "html/converter.h"
#include "html/page_fills.h"
#include "html/story.h"

#include <cstring>

#include "files/codepage.h"
#include "files/document_kind.h"
#include "files/path.h"
#include "html/template_encoding.h"
#include "html/vocabulary.h"

using n_character::text_len;
using n_html::own_property;
using n_frame::t_buffer_stream;

namespace {

// Turns a parsed book into a framed HTML site by loading templates, replacing their marker
// comments and saving the results. The steps run in order: paths and default captions, pages,
// chapter frames with their menus, and last the cover; a step that reports failure ends the run.
// Text for a marker is built in one shared fragment buffer and then put into one shared template
// buffer, so a fragment has to be filled in before the next is composed. The bookmark supplies the
// current page and chapter, carries properties from page to page, and holds the book that the
// menus are later built from.
constexpr const char* k_cover_anchor = "<a href=\"../index.html\" target=\"_parent\">";
constexpr const char* k_anchor_start = "<a href=\"";
constexpr const char* k_attribute_end = "\">";
constexpr const char* k_parent_attribute_end = "\" target=\"_parent\">";
constexpr const char* k_picture_start = "<img src=\"";
constexpr const char* k_link_end = "</a>";
constexpr const char* k_line_break = "<br>\r\n";

constexpr const char* k_frame_start = "<frame src=\"";
constexpr const char* k_menu_frame_end = "#icon\" name=\"frame_menu\" noresize>";
constexpr const char* k_page_frame_end = "\" name=\"frame_page\">";
constexpr const char* k_cover_menu_frame = "<frame src=\"html/menu0000.html\" name=\"frame_menu\" noresize>";
constexpr const char* k_cover_page_frame = "<frame src=\"html/page00000000.html\" name=\"frame_page\">";
constexpr const char* k_opened_chapter_start = "<a name=\"icon\">\r\n";
constexpr const char* k_chapter_entry_end = "\" target=\"_parent\">\r\n";
constexpr const char* k_icon_start = "<img src=\"";
constexpr const char* k_icon_end = "\"><br>\r\n";
constexpr const char* k_line_end = "</a><br>\r\n";
constexpr const char* k_page_entry_start = "\" target=\"frame_page\">";
constexpr const char* k_chapter_end = "<br>\r\n<br>\r\n";

// The starter set's four templates, as the book's folder holds them.
constexpr const char* k_page_template = "template_page.html";
constexpr const char* k_menu_template = "template_menu.html";
constexpr const char* k_chapter_template = "template_chapter.html";
constexpr const char* k_cover_template = "template_top.html";

bool is_starter_template(const char* name) {
  for (const char* starter : {k_page_template, k_menu_template, k_chapter_template, k_cover_template}) {
    if (n_character::text_same(name, starter)) return true;
  }
  return false;
}

// Writes "prefix" followed by number padded to width with "0" into a buffer
// of 64 (a number of more digits keeps them all).
const char* file_name(char* buffer, const char* prefix, std::uint32_t number, std::uint32_t width) {
  // Ten digits hold the largest 32-bit number, 4294967295. They are collected lowest first and
  // written out backwards; the do loop gives the number 0 its one digit.
  char digits[10];
  std::uint32_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  char* out = buffer;
  while (*prefix) *out++ = *prefix++;
  // Number 12 at width 8 has two digits, so six zeros go first and the name becomes
  // page00000012.html.
  for (std::uint32_t i = count; i < width; ++i) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  for (const char* end = ".html"; *end;) *out++ = *end++;
  *out = 0;
  return buffer;
}

using t_property_node = n_frame::t_text_property;

// The value of a property that may be absent; an absent one reads as empty.
const char* value_of(const t_property_node* node) {
  // The result points into the property's own string, so it must not be kept across a change of
  // that property.
  return node ? node->value().text() : "";
}

const char* value_of(QTBproperty own) { return own ? own.value().text() : ""; }

// Absent and declared empty both answer false here. Where the two differ, as for the page entries
// in write_menu, the caller tests the property itself first.
bool declared_non_empty(QTBproperty own) { return *value_of(own) != 0; }

}  // namespace

namespace {

// Whether target is folder or lies below it once "." and ".." are resolved; a
// text lost to exhausted memory names no file and is left to the load or copy,
// which fails on it.
bool stays_below(const n_files::t_path& folder, const n_files::t_path& target) {
  if (!folder.prefix_text(0) || !target.prefix_text(0)) return true;
  return n_files::place_in(folder, target) != n_files::e_place::outside;
}

// Whether a holds the bytes of b; empty texts alike.
bool same_text(const n_character::t_string& a, const char* b) {
  // The lengths are compared first, and two empty texts match without memcmp, since a string never
  // assigned has a null text.
  std::uint32_t length = a.length();
  return length == text_len(b) && (length == 0 || std::memcmp(a.chars(), b, length) == 0);
}

// A chapter's heading in the menus: its icon, then its $chapter or its
// number in the book's words, and the line's end.
void write_chapter_heading(n_frame::t_text_stream& out, QTBpage& first, const char* numbered, std::uint32_t c) {
  QTBproperty icon = own_property(first.properties(), n_html::property_chapter_icon);
  if (declared_non_empty(icon)) out.write_text(k_icon_start).write_text(value_of(icon)).write_text(k_icon_end);
  QTBproperty named = own_property(first.properties(), n_html::property_chapter);
  if (declared_non_empty(named)) {
    out.write_text(value_of(named));
  } else {
    n_html::write_numbered(out, numbered, c);
  }
  out.write_text(k_line_end);
}

}  // namespace

// The static buffer is shared by all calls of this function: two page names in one list of pieces
// would both read as the later one. The chapter and menu names have buffers of their own and can
// stand beside a page name.
const char* QTBhtmlConverter::page_file_name(std::uint32_t number) {
  static char buffer[64];
  return file_name(buffer, "page", number, 8);
}

const char* QTBhtmlConverter::chapter_file_name(std::uint32_t number) {
  static char buffer[64];
  return file_name(buffer, "chapter", number, 4);
}

const char* QTBhtmlConverter::menu_file_name(std::uint32_t number) {
  static char buffer[64];
  return file_name(buffer, "menu", number, 4);
}

std::uint8_t* QTBhtmlConverter::template_state(n_files::t_path& path) {
  std::uint8_t* state = nullptr;
  const char* text = path.prefix_text(0);
  if (!text) return nullptr;
  auto inserted = m_templates.insert(text, state);
  if (inserted.failed()) inserted.mark_handled();
  return state;
}

bool QTBhtmlConverter::load_template(n_files::t_path& path, const char* given, n_messages::e_message message) {
  const n_files::t_path::l_components::l_node* name = path.components().tail();
  m_template_name.assign(name ? name->value.text() : "");
  m_fill_failed = false;
  m_page_composed = false;
  // The template read last, as the site's encoding wants it and untouched
  // since (its pages were filled into m_composed), is read again only for
  // another path.
  if (m_template_kept && m_kept_path == &path && m_kept_version == path.version()) return false;
  m_template_kept = false;
  // The buffer keeps its room from file to file.
  m_template.bytes().truncate(0);
  std::uint8_t* state = template_state(path);
  // Every page of a template that cannot be had fails, the first one says why.
  if (state && (*state & template_failed)) return true;
  switch (host()->read_file(m_template, path)) {
    case QTBhost::e_read_file::read:
      use_in_site_encoding(state, given);
      if (!m_fill_failed) {
        m_template_kept = true;
        m_kept_path = &path;
        m_kept_version = path.version();
      }
      return false;
    case QTBhost::e_read_file::missing:
      QTBmessage(host(), is_starter_template(given) ? n_messages::starter_template_missing
                                                    : n_messages::named_template_missing)
          .arg(path.prefix_text(0));
      break;
    case QTBhost::e_read_file::failed:
      QTBmessage(host(), message);
      break;
  }
  if (state) *state |= template_failed;
  return true;
}

void QTBhtmlConverter::use_in_site_encoding(std::uint8_t* state, const char* given) {
  // A template that needed nothing once is taken as it is on its later pages.
  if (state && (*state & template_as_is)) return;
  n_html::t_template_conversion done = n_html::convert_template(m_template.bytes(), host()->source_encoding());
  if (done.failed) {
    fill_failed();
    return;
  }
  if (!state) return;
  if (!done.converted) {
    *state |= template_as_is;
    return;
  }
  if (!(*state & template_converted)) {
    *state |= template_converted;
    // One name a line until they are shown: a name comes from one line of the book.
    if (m_converted.length() > 0) m_converted.append("\n");
    m_converted.append(given);
  }
  if (done.unreadable > 0 && !(*state & template_unreadable)) {
    *state |= template_unreadable;
    QTBmessage(host(), n_messages::template_neither_encoding).arg(given);
  }
}

void QTBhtmlConverter::report_converted() {
  if (m_converted.length() == 0) return;
  n_character::t_string names;
  const char* separator = n_messages::language() == n_messages::english ? ", " : "、";
  for (const char* at = m_converted.chars(); *at;) {
    const char* end = at;
    while (*end && *end != '\n') ++end;
    n_character::t_string one;
    one.assign(at, static_cast<std::uint32_t>(end - at));
    if (names.length() > 0) names.append(separator);
    names.append(one.text());
    at = *end ? end + 1 : end;
  }
  bool utf8 = host()->source_encoding() == n_files::book_utf8;
  QTBmessage(host(), utf8 ? n_messages::templates_converted_utf8 : n_messages::templates_converted_shift_jis)
      .arg(names.text());
}

bool QTBhtmlConverter::uses_default_template(QTBbook& book) {
  for (std::uint32_t c = 0; c < book.chapters.count(); ++c) {
    QTBchapter& chapter = *book.chapters[c];
    // As the carried "template": empty again where a chapter or a label starts.
    const char* carried = "";
    for (std::uint32_t p = 0; p < chapter.page_count(); ++p) {
      QTBpage& page = chapter.page(p);
      if (p == 0 || page.has_label()) carried = "";
      if (QTBproperty own = own_property(page.properties(), n_html::property_template)) carried = value_of(own);
      if (!*carried) return true;
    }
  }
  return false;
}

void QTBhtmlConverter::fill(const char* marker, std::initializer_list<const char*> pieces) {
  // A page's fill of a Shift_JIS book goes to the page's fills at once: its
  // text is the pieces as they are, and they never reach the fragment's limit.
  if (m_composing && host()->source_encoding() != n_files::book_utf8 && pieces.size() <= 8) {
    const char* texts[8];
    std::uint32_t lengths[8];
    std::uint32_t count = 0;
    std::uint64_t total = 0;
    for (const char* piece : pieces) {
      texts[count] = piece;
      lengths[count] = static_cast<std::uint32_t>(text_len(piece));
      total += lengths[count++];
    }
    if (total < k_fragment_size) {
      if (m_fills.add_failed(marker, texts, lengths, count, total)) fill_failed();
      yield();
      return;
    }
  }
  {
    t_buffer_stream out(m_fragment.chars(), k_fragment_size);
    for (const char* piece : pieces) out.write_text(piece);
  }
  fill_marker(marker);
}

// The form for a UTF-8 book is made in m_fragment_utf8, so the fragment itself stays CP932 and can
// still be kept for a later page. The text handed back points into one of the two buffers and is
// valid until that buffer is next written.
bool QTBhtmlConverter::filled_text_failed(const char*& text) {
  text = m_fragment[0] ? m_fragment.chars() : nullptr;
  if (!text || host()->source_encoding() != n_files::book_utf8) return false;
  std::uint32_t bad = 0;
  if (n_files::cp932_to_utf8_failed(m_fragment_utf8, text, static_cast<std::uint32_t>(text_len(text)), bad)) return true;
  text = m_fragment_utf8.chars();
  return false;
}

void QTBhtmlConverter::fill_marker(const char* marker) {
  const char* text = nullptr;
  if (filled_text_failed(text)) {
    fill_failed();
    return;
  }
  if (!text) text = "";
  std::uint32_t text_length = static_cast<std::uint32_t>(text_len(text));
  if (m_composing) {
    // The page's fills are made together once all are known.
    if (m_fills.add_failed(marker, text, text_length)) fill_failed();
    yield();
    return;
  }
  std::uint32_t replaced = 0;
  m_template_kept = false;
  bool failed = n_html::replace_marker_failed(m_template.bytes(), marker, text, text_length, replaced);
  while (replaced-- > 0) yield();
  if (failed) fill_failed();
}

void QTBhtmlConverter::begin_page_fills() {
  m_fills.clear();
  m_composing = true;
}

void QTBhtmlConverter::end_page_fills() {
  m_composing = false;
  // A page whose fill failed is not saved.
  if (m_fill_failed) return;
  bool one_pass = false;
  std::uint32_t replaced = 0;
  if (m_fills.compose_failed(m_template.bytes(), m_composed.bytes(), one_pass, replaced)) {
    fill_failed();
  } else if (one_pass) {
    // The template stays as loaded, for the next page of it.
    m_page_composed = true;
  } else {
    m_template_kept = false;
    if (m_fills.apply_failed(m_template.bytes(), replaced)) fill_failed();
  }
}

void QTBhtmlConverter::fill_failed() {
  if (m_fill_failed) return;
  m_fill_failed = true;
  QTBmessage(host(), n_messages::template_memory).arg(m_template_name.chars());
}

bool QTBhtmlConverter::save_template_failed(n_files::t_path& target, bool page) {
  // A template that could not be filled whole is no page to publish.
  if (m_fill_failed) return true;
  n_frame::t_array_output& filled = m_page_composed ? m_composed : m_template;
  return page ? host()->save_page(filled, target) : host()->save_file(filled, target);
}

bool QTBbookmark::rewind(QTBbook* book) {
  m_book = book;
  if (!book || book->chapter_count() == 0) return true;
  m_chapter_count = book->chapter_count();
  m_chapter_index = 0;
  m_chapter = book->chapters[0].target();
  if (m_chapter->page_count() == 0) return true;
  m_page_count = m_chapter->page_count();
  m_page_index = 0;
  return false;
}

QTBbookmark::e_advance QTBbookmark::advance() {
  if (m_page_index + 1 < m_page_count) {
    ++m_page_index;
    return advance_page;
  }
  if (m_chapter_index + 1 >= m_chapter_count) return advance_none;
  QTBchapter& next = *m_book->chapters[m_chapter_index + 1];
  if (next.page_count() == 0) return advance_none;
  ++m_chapter_index;
  m_chapter = &next;
  m_page_count = next.page_count();
  m_page_index = 0;
  return advance_chapter;
}

void QTBhtmlConverter::output(QTBbook& book) {
  m_words.read(book);
  if (!write_paths_failed() && !write_pages_failed(book) && !write_chapters_failed(book)) write_cover();
  report_converted();
}

bool QTBhtmlConverter::write_paths_failed() {
  QTBmessage(host(), n_messages::phase_paths);
  m_source_folder = *host()->source_path();
  m_source_folder.drop_last();
  m_page_template_path = m_source_folder;
  m_page_template_path.add_component(k_page_template);
  m_menu_template_path = m_source_folder;
  m_menu_template_path.add_component(k_menu_template);
  m_chapter_template_path = m_source_folder;
  m_chapter_template_path.add_component(k_chapter_template);
  m_html_folder = *host()->output_path();
  m_html_folder.add_component("html");
  // A component that found no memory would put the site beside the document.
  std::uint32_t depth = m_source_folder.component_count();
  if (m_html_folder.component_count() != host()->output_path()->component_count() + 1 ||
      m_page_template_path.component_count() != depth + 1 ||
      m_menu_template_path.component_count() != depth + 1 || m_chapter_template_path.component_count() != depth + 1) {
    QTBmessage(host(), n_messages::path_memory);
    return true;
  }
  m_template_placed = false;
  m_picture_placed = false;
  yield();
  // The carried ones that are never reset start from their defaults.
  for (const n_html::t_property& property : n_html::g_properties) {
    if (property.scope == n_html::e_scope::carried) m_bookmark.carried.set_child(property.name, property.initial);
  }
  return false;
}

void QTBhtmlConverter::missing_label(const char* label, std::uint32_t page) {
  QTBmessage(host(), n_messages::label_lost).arg(label).arg(page);
}

bool QTBhtmlConverter::write_pages_failed(QTBbook& book) {
  QTBmessage(host(), n_messages::phase_pages);
  if (m_bookmark.rewind(&book)) {
    QTBmessage(host(), n_messages::bookmark_failed);
    return true;
  }
  // Without the page template the book's pages use, no site is written.
  if (uses_default_template(book) &&
      load_template(m_page_template_path, k_page_template, n_messages::page_template_missing)) {
    return true;
  }
  QTBbookmark::e_advance step = QTBbookmark::advance_chapter;
  do {
    if (write_page(step) == e_page::output_ends) {
      host()->settle();
      return true;
    }
    step = m_bookmark.advance();
  } while (step != QTBbookmark::advance_none);
  host()->settle();
  return false;
}

QTBhtmlConverter::e_page QTBhtmlConverter::write_page(QTBbookmark::e_advance step) {
  QTBpage& page = m_bookmark.page();
  QTBpageProperties own = page.properties();
  carry_properties(step);
  const char* template_name = carried_value(n_html::property_template);
  QTBproperty monologue = own_property(own, n_html::property_monologue);
  const char* name = carried_value(n_html::property_name);
  bool keep = own_property(own, n_html::property_keep) != nullptr;
  const char* shown_image = carried_value(n_html::property_image);
  QTBproperty own_image = own_property(own, n_html::property_image);

  m_target.assign_child(m_html_folder, page_file_name(page.number));
  QTBmessage(host(), n_messages::writing_page).arg(m_target.prefix_text(0));
  yield();
  if (load_page_template_failed(template_name)) return e_page::skipped;

  begin_page_fills();
  fill_index_links();
  fill_name(monologue ? value_of(monologue) : name, keep);
  bool ends = fill_neighbour_links_failed();
  if (!ends && *shown_image) fill("<!--yqtb_page_image-->", {k_picture_start, shown_image, k_attribute_end});
  ends = ends || make_page_text_failed(monologue != nullptr, *name != 0);
  if (!ends) {
    keep_text(keep && m_bookmark.page_index() != 0 && !page.has_label());
    fill_marker("<!--yqtb_page_text-->");
  }
  end_page_fills();
  if (ends) return e_page::output_ends;

  save_template_failed(m_target, true);

  if (declared_non_empty(own_image)) copy_picture(value_of(own_image));
  return e_page::written;
}

const char* QTBhtmlConverter::carried_value(n_html::e_property which) {
  // A node once made stays, taking each new value in place.
  if (!m_carried[which]) m_carried[which] = m_bookmark.carried.find_child(n_html::name_of(which));
  return value_of(m_carried[which]);
}

void QTBhtmlConverter::carry_properties(QTBbookmark::e_advance step) {
  auto& carried = m_bookmark.carried;
  if (step == QTBbookmark::advance_chapter || m_bookmark.page().has_label()) {
    for (std::uint32_t i = 0; i < n_html::property_count; ++i) {
      const n_html::t_property& property = n_html::g_properties[i];
      if (property.scope != n_html::e_scope::carried_reset) continue;
      auto which = static_cast<n_html::e_property>(i);
      carried_value(which);
      if (m_carried[which]) m_carried[which]->set_value_failed(property.initial);
      else m_carried[which] = carried.set_child(property.name, property.initial);
    }
  }
  QTBpageProperties own = m_bookmark.page().properties();
  // As merge_children: a name carried already takes the value in its own node.
  for (std::uint32_t i = 0; i < own.count(); ++i) {
    if (t_property_node* to = carried.find_child(own.name(i))) to->set_value_failed(own.value(i));
    else carried.set_child(own.name(i), own.value(i));
  }
}

bool QTBhtmlConverter::load_page_template_failed(const char* template_name) {
  // Pages of one template share its path and the look at where it lies.
  if (!m_template_placed || !same_text(m_placed_template, template_name)) {
    m_page_template_path.assign_child(m_source_folder, *template_name ? template_name : k_page_template);
    m_template_outside = !stays_below(m_source_folder, m_page_template_path);
    m_placed_template.assign(template_name);
    m_template_placed = same_text(m_placed_template, template_name);
  }
  // A template outside the document's folder would publish whatever file it
  // names; it is refused once, as one that cannot be read.
  if (m_template_outside) {
    std::uint8_t* state = template_state(m_page_template_path);
    if (state && (*state & template_failed)) return true;
    if (state) *state |= template_failed;
    QTBmessage(host(), n_messages::template_outside).arg(template_name);
    QTBmessage(host(), n_messages::page_template_missing);
    return true;
  }
  return load_template(m_page_template_path, *template_name ? template_name : k_page_template,
                       n_messages::page_template_missing);
}

void QTBhtmlConverter::fill_index_links() {
  fill("<!--yqtb_page_index-->", {k_cover_anchor, carried_value(n_html::property_index), k_link_end});
  // The chapter anchor's pieces around the number are the chapter file name's.
  fill("<!--yqtb_page_index_chapter-->", {k_anchor_start, chapter_file_name(m_bookmark.chapter().number),
                                         k_parent_attribute_end, carried_value(n_html::property_index_chapter),
                                         k_link_end});
}

// A page without keep stores its name, even an empty one, for the keep pages that follow.
void QTBhtmlConverter::fill_name(const char* shown, bool keep) {
  if (keep) {
    shown = m_kept_name.chars();
  } else {
    m_kept_name.assign(shown);
  }
  m_fragment.assign(shown);
  fill_marker("<!--yqtb_page_name-->");
}

bool QTBhtmlConverter::fill_neighbour_links_failed() {
  QTBpage& page = m_bookmark.page();
  QTBchapter& chapter = m_bookmark.chapter();
  bool first_of_chapter = m_bookmark.page_index() == 0;
  if (first_of_chapter) {
    if (chapter.number != 1) {
      fill("<!--yqtb_page_prev_chapter-->", {k_anchor_start, chapter_file_name(chapter.number - 1),
                                            k_parent_attribute_end, carried_value(n_html::property_prev_chapter),
                                            k_link_end});
    }
  } else if (!page.has_label()) {
    fill("<!--yqtb_page_prev-->", {k_anchor_start, page_file_name(page.number - 1), k_attribute_end,
                                  carried_value(n_html::property_prev), k_link_end});
  }

  QTBstoryLink next = QTBstory::next_link(*m_bookmark.book(), chapter, m_bookmark.page_index());
  switch (next.kind) {
    case QTBstoryLink::chapter:
      fill("<!--yqtb_page_next_chapter-->", {k_anchor_start, chapter_file_name(chapter.number + 1),
                                            k_parent_attribute_end, carried_value(n_html::property_next_chapter),
                                            k_link_end});
      break;
    case QTBstoryLink::next:
    case QTBstoryLink::jump:
      if (next.target == 0) {
        missing_label(page.jump().chars(), page.number);
        return true;
      }
      fill("<!--yqtb_page_next-->", {k_anchor_start, page_file_name(next.target), k_attribute_end,
                                    carried_value(n_html::property_next), k_link_end});
      break;
    default:
      break;
  }
  return false;
}

bool QTBhtmlConverter::make_page_text_failed(bool monologue, bool named) {
  QTBpage& page = m_bookmark.page();
  QTBchapter& chapter = m_bookmark.chapter();
  t_buffer_stream out(m_fragment.chars(), k_fragment_size);
  const char* close = "";
  if (monologue) {
    out.write_text(m_words.monologue_open);
    close = m_words.monologue_close;
  } else if (named) {
    out.write_text(m_words.speech_open);
    close = m_words.speech_close;
  }
  // The page's lines are read again from the document as the reader read them.
  if (read_texts_failed(page)) return true;
  for (std::uint32_t i = 0; i < text_count(); ++i) {
    if (i > 0) out.write_text(k_line_break);
    out.write_text(text(i), text_length(i));
  }
  out.write_text(close);
  for (std::uint32_t i = 0; i < page.choice_count() && page.choice_label(i).length() > 0; ++i) {
    std::uint32_t target = chapter.labels.find_label(page.choice_label(i).chars());
    if (target == 0) {
      missing_label(page.choice_label(i).chars(), page.number);
      return true;
    }
    out.write_text(k_line_break).write_text(k_anchor_start).write_text(page_file_name(target));
    out.write_text(k_attribute_end).write_text(page.choice_caption(i).chars()).write_text(k_link_end);
  }
  return false;
}

// Pages with texts A, B and C, the last two continuing the run, come out as A, then A and B, then
// A, B and C. The fragment has to hold the page's finished text before this call and holds the
// text to publish after it.
void QTBhtmlConverter::keep_text(bool continues_run) {
  if (continues_run) {
    n_character::text_append(m_kept_text.chars(), k_fragment_size, k_line_break);
    n_character::text_append(m_kept_text.chars(), k_fragment_size, m_fragment.chars());
    m_fragment.assign(m_kept_text.chars());
  } else {
    m_kept_text.assign(m_fragment.chars());
  }
}

void QTBhtmlConverter::copy_picture(const char* value) {
  // Pages that show one picture share its paths and the look at where it goes.
  if (!m_picture_placed || !same_text(m_placed_picture, value)) {
    m_copy_source.assign_child(m_source_folder, value);
    m_copy_target.assign_child(m_html_folder, value);
    m_picture_outside = !stays_below(m_html_folder, m_copy_target);
    m_placed_picture.assign(value);
    m_picture_placed = same_text(m_placed_picture, value);
  }
  // A value that climbs out of output/html would write anywhere the user can.
  if (m_picture_outside) {
    QTBmessage(host(), n_messages::copy_outside_output).arg(value);
    return;
  }
  host()->copy_used_file(m_copy_target, m_copy_source, false);
}

void QTBhtmlConverter::make_menu_entries() {
  m_menu_entries.truncate(0).mark_handled();
  m_menu_ends.truncate(0).mark_handled();
  m_menu_rests.truncate(0).mark_handled();
  QTBbook& book = *m_bookmark.book();
  n_frame::t_array_output entry;
  for (std::uint32_t c = 1; c <= book.chapters.count(); ++c) {
    QTBpage& first = book.chapters[c - 1]->page(0);
    entry.bytes().truncate(0).mark_handled();
    {
      n_frame::t_text_stream out(&entry);
      out.write_text(k_anchor_start).write_text(chapter_file_name(c)).write_text(k_chapter_entry_end);
    }
    std::uint32_t rest = entry.bytes().count();
    {
      n_frame::t_text_stream out(&entry);
      write_chapter_heading(out, first, m_words.menu_chapter, c);
      out.write_text(k_chapter_end);
    }
    auto& bytes = entry.bytes();
    auto kept = m_menu_entries.insert(m_menu_entries.count(), reinterpret_cast<const char*>(bytes.buffer()), bytes.count());
    auto ended = m_menu_ends.push_back(m_menu_entries.count());
    auto rested = m_menu_rests.push_back(m_menu_entries.count() - bytes.count() + rest);
    if (kept.failed() || ended.failed() || rested.failed() || bytes.count() == 0) {
      kept.mark_handled();
      ended.mark_handled();
      rested.mark_handled();
      // Without the entries every menu makes its own, as it did.
      m_menu_ends.truncate(0).mark_handled();
      return;
    }
  }
}

void QTBhtmlConverter::write_menu(std::uint32_t n) {
  // The stream writes from the first byte and ends the text it wrote.
  t_buffer_stream out(m_fragment.chars(), k_fragment_size);
  QTBbook& book = *m_bookmark.book();
  // Each chapter's closed entry is the same in every menu: made once.
  if (m_menu_ends.count() != book.chapters.count()) make_menu_entries();
  bool made = m_menu_ends.count() == book.chapters.count();
  const char* entries = m_menu_entries.buffer();
  auto closed = [&](std::uint32_t from, std::uint32_t to) {  // chapters from..to - 1, from 1
    if (from >= to) return;
    std::uint32_t begin = from == 1 ? 0 : m_menu_ends[from - 2];
    out.write_text(entries + begin, m_menu_ends[to - 2] - begin);
    for (std::uint32_t c = from; c < to; ++c) yield();
  };
  if (made) {
    closed(1, n == 0 ? book.chapters.count() + 1 : n);
    if (n == 0) return;
  }
  for (std::uint32_t c = made ? n : 1; c <= book.chapters.count(); ++c) {
    QTBchapter& chapter = *book.chapters[c - 1];
    if (c == n) {
      out.write_text(k_opened_chapter_start);
    } else {
      out.write_text(k_anchor_start).write_text(chapter_file_name(c)).write_text(k_chapter_entry_end);
    }
    if (made) {
      // The rest of its entry, but the chapter's end: the pages come first.
      std::uint32_t end = m_menu_ends[c - 1] - static_cast<std::uint32_t>(text_len(k_chapter_end));
      out.write_text(entries + m_menu_rests[c - 1], end - m_menu_rests[c - 1]);
    } else {
      write_chapter_heading(out, chapter.page(0), m_words.menu_chapter, c);
    }
    if (c == n) {
      for (std::uint32_t p = 0; p < chapter.page_count(); ++p) {
        QTBpage& page = chapter.page(p);
        QTBproperty entry = own_property(page.properties(), n_html::property_page);
        if (!entry) {
          out.write_text(k_anchor_start).write_text(page_file_name(page.number)).write_text(k_page_entry_start);
          n_html::write_numbered(out, m_words.menu_page, page.number);
          out.write_text(k_line_end);
        } else if (declared_non_empty(entry)) {
          out.write_text(k_anchor_start).write_text(page_file_name(page.number)).write_text(k_page_entry_start);
          out.write_text(value_of(entry)).write_text(k_line_end);
        }
        yield();
      }
    }
    out.write_text(k_chapter_end);
    yield();
    if (made && c == n) {
      closed(n + 1, book.chapters.count() + 1);
      return;
    }
  }
}

bool QTBhtmlConverter::write_chapters_failed(QTBbook& book) {
  QTBmessage(host(), n_messages::phase_chapters);
  if (m_bookmark.rewind(&book)) {
    QTBmessage(host(), n_messages::bookmark_failed);
    return true;
  }
  for (std::uint32_t index = 0; index < book.chapters.count(); ++index) {
    QTBchapter& chapter = *book.chapters[index];
    if (chapter.page_count() == 0) break;
    QTBpage& first = chapter.page(0);
    std::uint32_t c = chapter.number;

    m_target.assign_child(m_html_folder, chapter_file_name(c));
    QTBmessage(host(), n_messages::writing_chapter).arg(m_target.prefix_text(0));
    yield();
    if (load_template(m_chapter_template_path, k_chapter_template, n_messages::chapter_template_missing)) return true;
    fill("<!--yqtb_chapter_menu-->", {k_frame_start, menu_file_name(c), k_menu_frame_end});
    fill("<!--yqtb_chapter_page-->", {k_frame_start, page_file_name(first.number), k_page_frame_end});
    save_template_failed(m_target, true);

    m_target.assign_child(m_html_folder, menu_file_name(c));
    QTBmessage(host(), n_messages::writing_menu).arg(m_target.prefix_text(0));
    yield();
    if (write_menu_file_failed(c)) return true;

    QTBproperty icon = own_property(first.properties(), n_html::property_chapter_icon);
    if (declared_non_empty(icon)) copy_picture(value_of(icon));
  }
  host()->settle();
  return false;
}

bool QTBhtmlConverter::cover_converted() {
  // The cover's template is the cover as it is: copied, unless it needs converting.
  m_template_kept = false;
  m_page_composed = false;
  m_template.bytes().truncate(0);
  m_fill_failed = false;
  m_template_name.assign(k_cover_template);
  if (host()->peek_file_failed(m_template, m_copy_source)) return false;
  std::uint8_t* state = template_state(m_copy_source);
  use_in_site_encoding(state, k_cover_template);
  if (m_fill_failed) return true;
  if (!state || (*state & template_as_is)) return false;
  host()->save_file(m_template, m_copy_target);
  return true;
}

void QTBhtmlConverter::write_cover() {
  m_picture_placed = false;
  m_copy_source = m_source_folder;
  m_copy_source.add_component(k_cover_template);
  m_copy_target = m_html_folder;
  m_copy_target.add_component("page00000000.html");
  if (!cover_converted()) host()->copy_used_file(m_copy_target, m_copy_source, true);

  if (load_template(m_chapter_template_path, k_chapter_template, n_messages::chapter_template_missing)) return;
  m_fragment.assign(k_cover_menu_frame);
  fill_marker("<!--yqtb_chapter_menu-->");
  m_fragment.assign(k_cover_page_frame);
  fill_marker("<!--yqtb_chapter_page-->");
  m_target = m_html_folder;
  m_target.drop_last();
  m_target.add_component("index.html");
  if (save_template_failed(m_target)) return;

  m_target = m_html_folder;
  m_target.add_component(menu_file_name(0));
  write_menu_file_failed(0);
}

bool QTBhtmlConverter::write_menu_file_failed(std::uint32_t n) {
  if (load_template(m_menu_template_path, k_menu_template, n_messages::menu_template_missing)) return true;
  write_menu(n);
  fill_marker("<!--yqtb_menu-->");
  fill("<!--yqtb_menu_index-->", {k_cover_anchor, m_words.menu_index, k_link_end});
  // A chapter's menu goes with the pages; the cover's is saved at once.
  save_template_failed(m_target, n != 0);
  return false;
}
