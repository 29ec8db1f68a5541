// Text output over a byte device, number formatting, fixed-buffer and array
// devices, and line input (read_line).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/array.h"
#include "frame/device.h"

namespace n_frame {

// Texts of the digits 0 to 15 ("0".."9", "A".."F").
extern const char* const digit_table[16];

// Formatter over a device it does not own; a null device makes every write a
// no-op. Width and fill apply to padded texts and numbers, never to plain text.
class t_text_stream {
 public:
  static constexpr std::uint32_t scratch_size = 64;

  explicit t_text_stream(t_output* device = nullptr) : m_device(device) {}
  t_text_stream(const t_text_stream&) = delete;
  t_text_stream& operator=(const t_text_stream&) = delete;
  virtual ~t_text_stream() = default;

  t_output* device() const { return m_device; }
  std::uint32_t radix() const { return m_radix; }
  std::int32_t width() const { return m_width; }
  char fill() const { return m_fill; }
  t_text_stream& set_device(t_output* device) { m_device = device; return *this; }
  t_text_stream& set_radix(std::uint32_t radix) { m_radix = radix; return *this; }
  // > 0 aligns right, < 0 aligns left, 0 pads nothing.
  t_text_stream& set_width(std::int32_t width) { m_width = width; return *this; }
  t_text_stream& set_fill(char fill) { m_fill = fill; return *this; }

  t_text_stream& write_text(const char* text);
  // The length bytes at text, as write_text would write them had it counted them.
  t_text_stream& write_text(const char* text, std::size_t length);
  // count bytes of bytes as they are, NULs included.
  t_text_stream& write_bytes(const char* bytes, std::uint32_t count);
  t_text_stream& write_fill(std::uint32_t count, char ch);
  t_text_stream& write_padded(std::int32_t width, const char* text, char fill);
  // The digits in the stream's radix, padded to the stream's width with its fill.
  t_text_stream& write_unsigned(std::uint32_t value);

 private:
  t_output* m_device;
  std::uint32_t m_radix = 10;
  std::int32_t m_width = 0;
  char m_fill = ' ';
  char m_scratch[scratch_size] = {};
};

// The text's bytes offered to the device in one write (again for the rest
// while it takes a part); no NUL.
inline t_text_stream& write_text(t_text_stream& stream, const char* text) { return stream.write_text(text); }
// ch offered count times; nothing for NUL or count 0.
inline t_text_stream& write_fill(t_text_stream& stream, std::uint32_t count, char ch) {
  return stream.write_fill(count, ch);
}
// text, filled up to |width| bytes before it (width > 0) or after it (width < 0); never cut.
inline t_text_stream& write_padded(t_text_stream& stream, std::int32_t width, const char* text, char fill) {
  return stream.write_padded(width, text, fill);
}
inline t_text_stream& write_unsigned(t_text_stream& stream, std::uint32_t value) {
  return stream.write_unsigned(value);
}

// A bounded buffer: capacity bytes at base, the next byte written at cursor.
struct t_bounded_buffer {
  char* base;
  std::uint32_t capacity;
  char* cursor;
};

// Writes the digits of value in radix (above 16 taken as 16, below 2 writes
// nothing and returns 0) at the cursor, most significant first, cut before the
// buffer's last byte, and terminates them; the cursor ends after the last digit
// written. Returns the bytes (digits and NUL) that did not fit, 0 when all did;
// with no base or capacity 0 writes nothing and returns the room needed.
std::uint32_t format_unsigned(t_bounded_buffer& buffer, std::uint32_t value, const char* const* table,
                              std::uint32_t radix);

// A text stream whose device is a caller's buffer of capacity bytes: it takes
// text up to the byte before the buffer's end and terminates it when it ends.
// The buffer is not cleared; text is written from its start.
class t_buffer_stream : public t_output, public t_text_stream {
 public:
  t_buffer_stream(char* buffer, std::uint32_t capacity);
  ~t_buffer_stream() override;

  // Takes min(count, room before the last byte); count 0 answers 0.
  std::int32_t write(const void* bytes, std::uint32_t count) override;

  char* cursor() const { return m_cursor; }
  std::uint32_t length() const { return static_cast<std::uint32_t>(m_cursor - m_start); }

 private:
  char* m_start;
  char* m_end;
  char* m_cursor;
};

// Appends every write to its byte array, which holds exactly the bytes written.
class t_array_output : public t_output {
 public:
  // Takes all count bytes, or none when the array cannot grow; count 0 answers -1.
  std::int32_t write(const void* bytes, std::uint32_t count) override;

  t_array<unsigned char>& bytes() { return m_bytes; }
  const t_array<unsigned char>& bytes() const { return m_bytes; }

 private:
  t_array<unsigned char> m_bytes;
};

constexpr std::uint32_t line_capacity = 2048;

// Reads the next line of at most 2047 bytes into line (line_capacity bytes),
// terminated; CR, LF and CR LF end a line, and a NUL byte read ends the line
// at once. last carries the last byte read between calls, so the rest of an
// over-long line is skipped by the next call. Returns 0 when no line was read,
// else the line's length plus 1.
std::uint32_t read_line(t_input* device, unsigned char* last, char* line);

// When last is no line break (read_line stopped at its limit), reads the rest
// of that line up to and including its line break. True when a byte other
// than the line break was dropped, that is, when the line was longer.
bool dropped_line_rest(t_input* device, unsigned char* last);

}  // namespace n_frame
