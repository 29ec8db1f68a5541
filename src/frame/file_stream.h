// t_file_stream: a C runtime file that is output and input device at once.
#pragma once

#include <cstdint>
#include <cstdio>

#include "frame/c_file.h"
#include "frame/device.h"

namespace n_frame {

// Direction > 0 reads, < 0 writes (truncating), 0 appends. The text flag asks
// for the C runtime's newline translation, which POSIX runtimes do not do
// (on Windows a written LF is stored as CR LF). Paths are the OS form of the
// system's names, UTF-8 (opened by the UTF-16 name on Windows).
class t_file_stream : public t_output, public t_input {
 public:
  t_file_stream() = default;
  t_file_stream(const t_file_stream&) = delete;
  t_file_stream& operator=(const t_file_stream&) = delete;
  ~t_file_stream() override;

  std::int32_t write(const void* bytes, std::uint32_t count) override;
  // Opens without the text flag; true on failure.
  virtual bool open(const char* path, std::int32_t direction);
  // True when the C runtime reported an error while closing.
  virtual bool close();
  std::int32_t read(void* buffer, std::uint32_t count) override;
  // Up to count bytes, fewer only at the end of the file.
  std::int32_t read_part(void* buffer, std::uint32_t count) override;
  std::int64_t read_at(std::uint64_t offset, void* buffer, std::uint32_t count) override;
  // The open file's size and change times; true when the system cannot tell them.
  bool stamp_failed(t_file_stamp& stamp) const;
  const t_file_stream* file_stream() const override { return this; }

  // True on failure: a file is already open, no memory for the path, or the
  // C runtime cannot open the file. A failure leaves the stream closed.
  bool open(const char* path, std::int32_t direction, bool text);

  // Takes over a file opened elsewhere in the direction and text mode given,
  // under path; true when a file is already open, file is null or no memory
  // for the path, and file is then closed.
  bool attach_failed(std::FILE* file, const char* path, std::int32_t direction, bool text);

  // Mode of the open-mode table: "rt", "rb", "wt", "wb", "a+t" or "ab".
  static const char* open_mode(std::int32_t direction, bool text);

  bool is_open() const { return m_file != nullptr; }
  // True when buffered bytes could not be handed to the system; false when closed.
  bool flush_failed();
  std::FILE* file() const { return m_file; }
  const char* path() const { return m_path; }
  std::int32_t direction() const { return m_direction; }
  bool text() const { return m_text; }
  // The last byte that read_line took from this stream.
  unsigned char& last_byte() { return m_last; }

 private:
  // Update streams need a positioning call between reading and writing.
  void turn(std::int8_t operation);
  void forget();

  unsigned char m_last = 0;
  char* m_path = nullptr;
  std::int32_t m_direction = 0;
  bool m_text = false;
  std::FILE* m_file = nullptr;
  std::int8_t m_operation = 0;  // last transfer on an update stream: 1 read, -1 write
};

}  // namespace n_frame
