// QTBhtmlConverter: the converter that writes a book as a framed HTML site
// filled from the author's templates.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "compiler/compiler.h"
#include "html/book_words.h"
#include "frame/property.h"
#include "files/path.h"
#include "frame/map.h"
#include "frame/text_stream.h"
#include "frame/tstring.h"
#include "html/page_fills.h"
#include "html/vocabulary.h"

// The position of the output in the book, and the properties that pages
// inherit from the pages before them.
class QTBbookmark {
 public:
  // Places the position on the first page of the first chapter; true on failure.
  bool rewind(QTBbook* book);
  // Where advance went; the values are those of its signed answer.
  enum e_advance : std::int32_t { advance_none = -1, advance_page = 0, advance_chapter = 1 };
  // advance_page: next page of the chapter; advance_chapter: first page of the
  // next chapter; advance_none: no further page (the position stays).
  e_advance advance();

  QTBbook* book() const { return m_book; }
  QTBpage& page() const { return m_chapter->page(m_page_index); }
  QTBchapter& chapter() const { return *m_chapter; }
  std::uint32_t page_index() const { return m_page_index; }
  std::uint32_t page_count() const { return m_page_count; }
  std::uint32_t chapter_index() const { return m_chapter_index; }
  std::uint32_t chapter_count() const { return m_chapter_count; }

  n_frame::t_text_property carried;

 private:
  QTBbook* m_book = nullptr;
  std::uint32_t m_page_count = 0;
  std::uint32_t m_page_index = 0;
  std::uint32_t m_chapter_count = 0;
  std::uint32_t m_chapter_index = 0;
  QTBchapter* m_chapter = nullptr;
};

class QTBhtmlConverter : public QTBcompiler {
 public:
  static constexpr std::uint32_t k_fragment_size = 1048576;

  explicit QTBhtmlConverter(QTBhost* host) : QTBcompiler(host) {}

  std::int32_t prepare() override;
  e_property_answer recognise_property(const char* name, std::uint32_t line) override;
  // The property of the vocabulary closest to name within a small edit
  // distance (letters' case aside), or null.
  const char* similar_property(const char* name) override;
  e_page_answer check_page(QTBpage& page) override;
  void output(QTBbook& book) override;

  // Names of the site's files; each buffer is valid until the next call.
  static const char* page_file_name(std::uint32_t number);
  static const char* chapter_file_name(std::uint32_t number);
  static const char* menu_file_name(std::uint32_t number);

  // Empties the template buffer and loads path into it, in the encoding of
  // the book's site (html/template_encoding.h); true when it cannot be had.
  // given names the template as the book does (one of the four a starter
  // set holds, or a $template value). The first failure of a template in a
  // compile is reported: that it is missing, with what to do, or message as
  // an error after what went wrong; its later loads fail without a word.
  bool load_template(n_files::t_path& path, const char* given, n_messages::e_message message);
  // Fills up to ten occurrences of marker with the fragment, each search
  // from the start of the template. Between begin_page_fills and
  // end_page_fills the fills are made together at the end, to the same bytes.
  void fill_marker(const char* marker);
  void begin_page_fills();
  void end_page_fills();
  // The menu body with chapter n opened (0: none) into the fragment buffer.
  void write_menu(std::uint32_t n);
  // Each chapter's entry in a menu where it is closed, one after another.
  void make_menu_entries();
  // The fragment made of pieces, then fill_marker.
  void fill(const char* marker, std::initializer_list<const char*> pieces);

  n_frame::t_array_output& template_buffer() { return m_template; }
  char* fragment() { return m_fragment.chars(); }

 private:
  // The fragment as the book's pages hold it: CP932, or for a UTF-8 book its
  // UTF-8 form; none when it is empty. True when memory for the form ran out.
  bool filled_text_failed(const char*& text);
  // What the compile knows of a template, by its path: flags of e_template_state.
  enum e_template_state : std::uint8_t { template_failed = 1, template_as_is = 2, template_converted = 4,
                                         template_unreadable = 8 };
  // The state of the template at path (null when memory ran out).
  std::uint8_t* template_state(n_files::t_path& path);
  // The template buffer in the site's encoding: converted as a template at
  // path named given needs; the first conversion of a template is noted.
  void use_in_site_encoding(std::uint8_t* state, const char* given);
  // The line that names the templates converted in this compile, if any.
  void report_converted();
  // The cover's template converted and saved in place of its copy; false
  // when it needs no conversion or cannot be read (it is copied then).
  bool cover_converted();
  // Whether a page of the book takes template_page.html (no $template in force).
  static bool uses_default_template(QTBbook& book);
  // What became of the page at the bookmark.
  enum class e_page { written, skipped, output_ends };

  // Each answers true when the output must end.
  bool write_paths_failed();
  bool write_pages_failed(QTBbook& book);
  bool write_chapters_failed(QTBbook& book);
  // The page at the bookmark, reached by step (advance_chapter for the first page).
  e_page write_page(QTBbookmark::e_advance step);
  // The carried properties for the page: reset where a chapter or a label starts, then its own merged in.
  void carry_properties(QTBbookmark::e_advance step);
  // The carried value of a property that the pages show; "" for one not carried.
  const char* carried_value(n_html::e_property which);
  // Loads the page's template; true when it lies outside the document's folder or is missing.
  bool load_page_template_failed(const char* template_name);
  // The cover and chapter-start links of the page.
  void fill_index_links();
  // The name (or monologue) of the page; a keep page shows the name kept from the run's first page.
  void fill_name(const char* shown, bool keep);
  // The links to the previous and next page or chapter; true when a jump's label is missing.
  bool fill_neighbour_links_failed();
  // The page's lines, in quotes for a name or monologue, then its choices, into the
  // fragment; true when a choice's label is missing.
  bool make_page_text_failed(bool monologue, bool named);
  // A keep page that continues a run gets the run's text before its own; every other starts a run.
  void keep_text(bool continues_run);
  void write_cover();
  // The menu file of chapter n (0: the cover's) at m_target; true when its template is missing.
  bool write_menu_file_failed(std::uint32_t n);
  void copy_picture(const char* value);
  // The internal error of a fill that ran out of memory, once per file.
  void fill_failed();
  // Saves the filled template to target unless a fill failed (a page,
  // chapter or menu file through the host's save_page); true on failure.
  bool save_template_failed(n_files::t_path& target, bool page = false);
  void missing_label(const char* label, std::uint32_t page);

  QTBbookmark m_bookmark;
  QTBbookWords m_words;  // the book's own words, read when the output begins
  n_frame::t_text_property* m_carried[n_html::property_count] = {};  // the nodes of carried_value, once found
  QTBstrBuffer<k_fragment_size> m_fragment;
  QTBstrBuffer<k_fragment_size> m_kept_text;
  QTBstrBuffer<k_fragment_size> m_kept_name;
  n_files::t_path m_source_folder;
  n_files::t_path m_html_folder;
  n_files::t_path m_page_template_path;
  n_character::t_string m_placed_template;  // the template value m_page_template_path was made for
  bool m_template_placed = false;           // m_page_template_path is that value's
  bool m_template_outside = false;          // and lies outside the document's folder
  n_files::t_path m_menu_template_path;
  n_files::t_path m_chapter_template_path;
  n_files::t_path m_target;       // the file being written
  n_files::t_path m_copy_source;  // a file copied into the site, and where it goes
  n_files::t_path m_copy_target;
  n_character::t_string m_placed_picture;  // the picture value the two copy paths were made for
  bool m_picture_placed = false;           // the copy paths are that value's
  bool m_picture_outside = false;          // and its copy would land outside output/html
  n_frame::t_array_output m_template;
  QTBpageFills m_fills;       // the fills of the page being written
  n_frame::t_array<char> m_menu_entries;         // the closed entries of make_menu_entries
  n_frame::t_array<std::uint32_t> m_menu_ends;   // where each ends in m_menu_entries
  n_frame::t_array<std::uint32_t> m_menu_rests;  // where the part after its link begins
  bool m_composing = false;   // fill_marker adds to m_fills
  n_frame::t_array_output m_composed;  // where a page is filled in one pass
  bool m_page_composed = false;        // m_composed holds the page to save, m_template its template
  // m_template holds the bytes loaded from m_kept_path (at its m_kept_version), unfilled.
  bool m_template_kept = false;
  const n_files::t_path* m_kept_path = nullptr;
  std::uint64_t m_kept_version = 0;
  QTBstrBuffer<1024> m_template_name;  // the last component of the template last loaded
  bool m_fill_failed = false;          // a fill of that template ran out of memory
  n_character::t_string m_fragment_utf8;
  n_frame::t_map<std::uint8_t, n_character::t_string> m_templates;  // the state of each template met, by path
  n_character::t_string m_converted;  // the templates converted, as the book names them, in order
};
