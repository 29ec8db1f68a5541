// QTBhost: the interface through which a compile reports messages, reaches
// its source document and uses the file services; QTBmessage composes one
// message for it.
#pragma once

#include <cstdint>

#include "compiler/diagnostic.h"
#include "compiler/monitor.h"
#include "files/document_kind.h"
#include "frame/device.h"
#include "frame/text_stream.h"
#include "messages/catalogue.h"

namespace n_frame {
class t_file_stream;
}
namespace n_files {
class t_path;
}

class QTBhost : public n_frame::t_output, public QTBmonitor {
 public:
  ~QTBhost() override = default;

  // The message buffer: appends up to count bytes (stopping at a NUL and at
  // 1023 text bytes) and answers count; count 0 answers the room left.
  std::int32_t write(const void* bytes, std::uint32_t count) override = 0;
  virtual const char* last_line() = 0;
  virtual void clear_message() = 0;
  virtual void put_status() = 0;
  virtual void put_line() = 0;
  virtual void put_phase() = 0;
  // A diagnostic whose text is the message buffer's; line and column 0 when
  // none (the console form shows neither the column nor an internal error's line).
  virtual void put_warning(std::uint32_t line, std::uint32_t column) = 0;
  virtual void put_error(std::uint32_t line, std::uint32_t column) = 0;
  virtual void put_internal_error(std::uint32_t line) = 0;
  // Whether a status line composed now would be shown; one that would not is
  // not composed at all.
  virtual bool shows_status() { return true; }

  // The source document of the running compile, open for reading ("rb"), or
  // its bytes held in memory.
  virtual n_frame::t_input* source_stream() = 0;
  virtual n_files::t_path* source_path() = 0;
  // The folder of the site: index.html and the folder html go below it.
  virtual n_files::t_path* output_path() = 0;

  // File services; each answers true when it failed.
  virtual bool copy_used_file(n_files::t_path& destination, n_files::t_path& source, bool always) = 0;
  virtual bool load_file(n_frame::t_array_output& buffer, n_files::t_path& path) = 0;
  virtual bool save_file(n_frame::t_array_output& buffer, n_files::t_path& path) = 0;
  // Whether nothing is at path's name (a link answers for itself).
  virtual bool path_missing(n_files::t_path& path) = 0;
  // What read_file found: the file, read into the buffer as load_file reads
  // it; nothing at path (no regular file there), which read_file leaves to
  // its caller to report; or a failure that read_file has reported.
  enum class e_read_file { read, missing, failed };
  virtual e_read_file read_file(n_frame::t_array_output& buffer, n_files::t_path& path) {
    return load_file(buffer, path) ? e_read_file::failed : e_read_file::read;
  }
  // Reads path into the buffer as read_file does, showing nothing; true when
  // it was not read (a caller then goes the way that reports why).
  virtual bool peek_file_failed(n_frame::t_array_output& buffer, n_files::t_path& path) {
    (void)buffer;
    (void)path;
    return true;
  }
  // A page, chapter or menu file of the site: save_file, or handed to a
  // writer in the background (then false at once; what goes wrong shows
  // when the host settles).
  virtual bool save_page(n_frame::t_array_output& buffer, n_files::t_path& path) { return save_file(buffer, path); }
  // Waits for the files still being written and shows what went wrong with
  // them, as save_file would have, in the order they were given. A message
  // that changes the compile status settles first, so every line keeps its
  // place; so do the ends of the page and of the chapter output.
  virtual void settle() {}

  // The message being shown, for the forms that name its code; message_count
  // for none. QTBmessage sets it before it calls put_*.
  n_messages::e_message shown_message() const { return m_shown; }
  void set_shown_message(n_messages::e_message message) { m_shown = message; }

  // 0: clean; 1: warnings only; -1: at least one error or internal error.
  std::int32_t compile_status() const { return m_status; }
  void set_compile_status(std::int32_t status) { m_status = status; }

  // The encoding of the source document, decided before its compile starts:
  // a UTF-8 book is read through its CP932 form and its pages get UTF-8.
  n_files::e_book_encoding source_encoding() const { return m_encoding; }
  void set_source_encoding(n_files::e_book_encoding encoding) { m_encoding = encoding; }

 private:
  std::int32_t m_status = 0;
  n_messages::e_message m_shown = n_messages::message_count;
  n_files::e_book_encoding m_encoding = n_files::book_shift_jis;
};

// One message of a compile, named from the catalogue with its arguments.
// Creating a warning, error or internal error updates the compile status;
// the message is composed in the language of every message and shown when
// the object ends, also when an exception passes through its scope. A
// diagnostic may name its line (an internal error's where it is known) and
// its column.
class QTBmessage {
 public:
  QTBmessage(QTBhost* host, n_messages::e_message message, std::uint32_t line_number = 0, std::uint32_t column = 0);
  ~QTBmessage();
  QTBmessage(const QTBmessage&) = delete;
  QTBmessage& operator=(const QTBmessage&) = delete;

  // The next argument, in the order of the parameters' first appearance in the Japanese text.
  QTBmessage& arg(const char* text) {
    if (m_host) m_arguments.add(text);
    return *this;
  }
  QTBmessage& arg(std::uint32_t number) {
    if (m_host) m_arguments.add(number);
    return *this;
  }
  QTBmessage& arg_hex(std::uint32_t value, std::uint32_t width) {
    if (m_host) m_arguments.add_hex(value, width);
    return *this;
  }

 private:
  QTBhost* m_host;  // none: nothing is composed or shown
  n_messages::e_message m_message;
  std::uint32_t m_line;
  std::uint32_t m_column;
  n_messages::t_arguments m_arguments;
};
