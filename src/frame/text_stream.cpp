// Text streams: number formatting, the buffer and array outputs, read_line.
#include "frame/text_stream.h"

#include <climits>

#include "frame/allocator.h"
#include "frame/text.h"

namespace n_frame {

// Moves text between callers and byte devices in both directions. On the way out, t_text_stream
// formats and pads, then offers the bytes to its device until they are taken or the device stops;
// the buffer and array outputs are two such devices. On the way in, one line-reading template
// serves both a device read byte by byte and t_line_reader, which reads ahead in blocks. The last
// byte read is carried from call to call, since it tells whether a line was cut short or a CR may
// still be followed by its LF.
const char* const digit_table[16] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                     "8", "9", "A", "B", "C", "D", "E", "F"};

// ---- t_text_stream ----------------------------------------------------------

namespace {

// Offers count bytes in as few writes as the device takes them; a device
// that takes nothing more is full, and the rest is dropped as it would be
// byte by byte. True when every byte was taken.
bool offered_all(t_output* device, const char* bytes, std::size_t count) {
  while (count > 0) {
    // The device answers with a signed 32-bit count, so a single write offers no more than that
    // can express.
    std::uint32_t part = count < INT32_MAX ? static_cast<std::uint32_t>(count) : INT32_MAX;
    std::int32_t took = device->write(bytes, part);
    if (took <= 0) return false;
    // An answer above the offered part is cut to it; otherwise count would wrap and bytes would
    // run past the text.
    std::size_t taken = static_cast<std::uint32_t>(took) < part ? static_cast<std::uint32_t>(took) : part;
    bytes += taken;
    count -= taken;
  }
  return true;
}

}  // namespace

t_text_stream& t_text_stream::write_text(const char* text) {
  if (!m_device || !text) return *this;
  offered_all(m_device, text, n_character::text_len(text));
  return *this;
}

t_text_stream& t_text_stream::write_text(const char* text, std::size_t length) {
  if (!m_device || !text || length == 0) return *this;
  offered_all(m_device, text, length);
  return *this;
}

t_text_stream& t_text_stream::write_bytes(const char* bytes, std::uint32_t count) {
  if (!m_device || !bytes) return *this;
  offered_all(m_device, bytes, count);
  return *this;
}

t_text_stream& t_text_stream::write_fill(std::uint32_t count, char ch) {
  if (!m_device || ch == 0) return *this;
  char run[scratch_size];
  for (char& byte : run) byte = ch;
  while (count > 0) {
    // The run is reused for each part: a count of 150 goes out as 64, 64 and 22 bytes.
    std::uint32_t part = count < sizeof run ? count : static_cast<std::uint32_t>(sizeof run);
    if (!offered_all(m_device, run, part)) break;
    count -= part;
  }
  return *this;
}

t_text_stream& t_text_stream::write_padded(std::int32_t width, const char* text, char fill) {
  std::int64_t length = static_cast<std::int64_t>(n_character::text_len(text));
  // Widened to 64 bits because the lowest 32-bit width has no positive counterpart. With "42",
  // width 6 puts four fill bytes before the text and -6 puts four after it.
  std::int64_t field = width;
  if (field > 0 && length < field) write_fill(static_cast<std::uint32_t>(field - length), fill);
  write_text(text);
  if (field < 0 && length < -field) write_fill(static_cast<std::uint32_t>(-field - length), fill);
  return *this;
}

t_text_stream& t_text_stream::write_unsigned(std::uint32_t value) {
  // A radix that formats nothing must not let earlier digits through.
  m_scratch[0] = 0;
  // The longest number, 32 binary digits and the NUL, takes 33 of the 64 bytes.
  t_bounded_buffer buffer{m_scratch, scratch_size, m_scratch};
  format_unsigned(buffer, value, digit_table, m_radix);
  return write_padded(m_width, m_scratch, m_fill);
}

// ---- format_unsigned --------------------------------------------------------

std::uint32_t format_unsigned(t_bounded_buffer& buffer, std::uint32_t value, const char* const* table,
                              std::uint32_t radix) {
  if (radix > 16) radix = 16;
  if (radix < 2) return 0;
  if (!table) table = digit_table;

  // Digits come out least significant first, so a first pass adds up their lengths to find where
  // the number ends. The lengths are measured because a caller's table may hold digit texts longer
  // than one byte. The loop runs at least once, which gives zero its digit.
  std::uint32_t total = 0;
  std::uint32_t rest = value;
  do {
    total += static_cast<std::uint32_t>(n_character::text_len(table[rest % radix]));
    rest /= radix;
  } while (rest != 0);

  if (!buffer.base || buffer.capacity == 0) return total + 1;

  // Offsets from base; the last byte (capacity - 1) is kept for the NUL.
  const std::int64_t last = static_cast<std::int64_t>(buffer.capacity) - 1;
  const std::int64_t start = buffer.cursor ? buffer.cursor - buffer.base : 0;
  // A cursor outside the buffer, or past its last byte, writes nothing and stays where it is.
  if (start >= 0 && start <= last) {
    std::int64_t right = start + total;
    std::int64_t written_end = -1;
    rest = value;
    do {
      const char* digit = table[rest % radix];
      std::int64_t length = static_cast<std::int64_t>(n_character::text_len(digit));
      std::int64_t position = right - length;
      // Cutting loses the least significant digits. With capacity 4, the cursor at base and 12345
      // in radix 10, the 5 and the 4 find no room, the 3 lands at offset 2, and the buffer ends as
      // "123".
      std::int64_t room = last - position;
      std::int64_t take = length <= room ? length : (room > 0 ? room : 0);
      if (take > 0) {
        n_memory::memory_copy(buffer.base + position, digit, static_cast<std::size_t>(take));
        // Set once, by the rightmost digit that fits; the digits after it lie further left.
        if (written_end < 0) written_end = position + take;
      }
      right = position;
      rest /= radix;
    } while (rest != 0);
    buffer.cursor = buffer.base + (written_end < 0 ? start : written_end);
    *buffer.cursor = 0;
  }

  std::uint64_t needed = static_cast<std::uint64_t>(total) + 1;
  return needed > buffer.capacity ? static_cast<std::uint32_t>(needed - buffer.capacity) : 0;
}

// ---- t_buffer_stream --------------------------------------------------------

t_buffer_stream::t_buffer_stream(char* buffer, std::uint32_t capacity)
    : t_text_stream(static_cast<t_output*>(this)),
      m_start(buffer),
      m_end(buffer ? buffer + capacity : nullptr),
      m_cursor(buffer) {}

t_buffer_stream::~t_buffer_stream() {
  // The text has no NUL until the stream ends, so the buffer must not be read as a text earlier.
  // With capacity 0 the cursor equals the end and nothing is written.
  if (m_start && m_cursor < m_end) *m_cursor = 0;
}

std::int32_t t_buffer_stream::write(const void* bytes, std::uint32_t count) {
  if (!bytes || !m_start || count == 0) return 0;
  // One byte stays back for the final NUL. A full buffer answers 0, which offered_all takes as the
  // signal to stop.
  std::int64_t room = (m_end - m_cursor) - 1;
  if (room <= 0) return 0;
  std::int64_t take = count < room ? count : room;
  if (take > INT32_MAX) take = INT32_MAX;
  n_memory::memory_copy(m_cursor, bytes, static_cast<std::size_t>(take));
  m_cursor += take;
  return static_cast<std::int32_t>(take);
}

// ---- t_array_output ---------------------------------------------------------

std::int32_t t_array_output::write(const void* bytes, std::uint32_t count) {
  if (count == 0) return -1;
  if (!bytes || count > INT32_MAX) return 0;
  std::uint32_t old = m_bytes.count();
  // The new size must fit 32 bits; the write is refused before the array is touched.
  if (old > UINT32_MAX - count) return 0;
  // Bytes taken from the array itself move with it when it is reallocated.
  const unsigned char* source = static_cast<const unsigned char*>(bytes);
  const unsigned char* begin = m_bytes.begin();
  bool inside = begin && source >= begin && source < begin + old;
  std::uint32_t offset = inside ? static_cast<std::uint32_t>(source - begin) : 0;
  t_array<unsigned char>::t_exception status = m_bytes.resize(old + count);
  if (status.failed()) {
    // An unhandled failure would throw when status is destroyed; here it becomes the answer 0
    // instead.
    status.mark_handled();
    return 0;
  }
  if (inside) source = m_bytes.begin() + offset;
  n_memory::memory_copy(m_bytes.begin() + old, source, count);
  return static_cast<std::int32_t>(count);
}

// ---- read_line --------------------------------------------------------------

namespace {

bool is_break(unsigned char byte) { return byte == 0 || byte == '\r' || byte == '\n'; }

// The bytes of a device, one read of one byte each.
struct l_device_bytes {
  t_input* device;
  bool more() {
    // A read of zero bytes consumes nothing, and a negative answer to it is taken to mean that
    // more bytes are at hand.
    unsigned char probe;
    return device->read(&probe, 0) < 0;
  }
  bool took(unsigned char& byte) { return device->read(&byte, 1) > 0; }
};

// The line reading over any source of bytes that tells whether one more is
// at hand (more) and gives it (take).
template <class t_bytes>
bool dropped_rest(t_bytes& bytes, unsigned char* last) {
  // A last byte of 0 counts as a break, so a reader that has read nothing yet skips nothing.
  if (is_break(*last)) return false;
  bool dropped = false;
  unsigned char byte;
  while (bytes.more()) {
    if (!bytes.took(byte)) break;
    *last = byte;
    // The break is consumed without counting as dropped: a line of exactly 2047 bytes and its LF
    // gives false.
    if (is_break(byte)) break;
    dropped = true;
  }
  return dropped;
}

template <class t_bytes>
std::uint32_t read_line_from(t_bytes& bytes, unsigned char* last, char* line) {
  unsigned char byte;

  // The previous call stopped inside an over-long line: drop the rest of it.
  dropped_rest(bytes, last);

  // Taken after the skipping, which may itself have stopped at a CR.
  unsigned char prev = *last;
  if (!bytes.more()) return 0;

  std::uint32_t count = 0;
  for (;;) {
    if (!bytes.took(byte)) {
      // Happens when the only byte left was the LF of a CR LF pair, so a text ending in CR LF
      // yields no extra empty line.
      if (count == 0) return 0;
      break;
    }
    *last = byte;
    if (byte == '\r') break;
    if (byte == '\n') {
      // A line ends at its CR without looking ahead, so the LF of the pair is swallowed by the
      // next call. Setting prev to LF lets a second LF count as an empty line.
      if (prev == '\r') {
        prev = '\n';
        continue;
      }
      break;
    }
    line[count++] = static_cast<char>(byte);
    // The NUL is already stored and counted, so count is the length plus 1: "ab" and NUL return 3.
    if (byte == 0) return count;
    // Leaves the last place for the NUL. The last byte is then no break, which makes the next call
    // skip the rest of the line.
    if (count == line_capacity - 1) break;
    prev = byte;
    // A final line without a break is still returned.
    if (!bytes.more()) break;
  }
  line[count] = 0;
  return count + 1;
}

}  // namespace

bool dropped_line_rest(t_input* device, unsigned char* last) {
  if (!device || !last) return false;
  l_device_bytes bytes{device};
  return dropped_rest(bytes, last);
}

std::uint32_t read_line(t_input* device, unsigned char* last, char* line) {
  if (!device || !last || !line) return 0;
  l_device_bytes bytes{device};
  return read_line_from(bytes, last, line);
}

}  // namespace n_frame
