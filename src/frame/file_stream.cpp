// t_file_stream: open, read, write and close over a C runtime file.
#include "frame/file_stream.h"

#include <climits>

#include "frame/allocator.h"
#include "frame/c_file.h"
#include "frame/text.h"

namespace n_frame {

// Virtual dispatch stops at the class being destroyed, so this runs the close() below even if a
// derived class overrides it. The result of fclose is dropped here.
t_file_stream::~t_file_stream() { close(); }

const char* t_file_stream::open_mode(std::int32_t direction, bool text) {
  if (direction > 0) return text ? "rt" : "rb";
  if (direction < 0) return text ? "wt" : "wb";
  // Of these modes only "a+t" allows both reading and writing, which is why turn() acts on
  // direction 0 with the text flag alone.
  return text ? "a+t" : "ab";
}

bool t_file_stream::open(const char* path, std::int32_t direction) { return open(path, direction, false); }

bool t_file_stream::open(const char* path, std::int32_t direction, bool text) {
  // Tested before forget(), so that refusing a second open keeps the current file together with
  // its path, direction and text flag.
  if (m_file) return true;
  forget();
  if (!path) return true;
  std::size_t size = n_character::text_len(path) + 1;
  m_path = static_cast<char*>(n_memory::t_allocator::allocate(size));
  if (!m_path) return true;
  n_memory::memory_copy(m_path, path, size);
  m_direction = direction;
  m_text = text;
  m_file = open_c_file(m_path, open_mode(direction, text));
  if (!m_file) {
    forget();
    return true;
  }
  m_operation = 0;
  return false;
}

bool t_file_stream::attach_failed(std::FILE* file, const char* path, std::int32_t direction, bool text) {
  if (!file) return true;
  if (m_file || !path) {
    std::fclose(file);
    return true;
  }
  forget();
  std::size_t size = n_character::text_len(path) + 1;
  m_path = static_cast<char*>(n_memory::t_allocator::allocate(size));
  if (!m_path) {
    std::fclose(file);
    return true;
  }
  n_memory::memory_copy(m_path, path, size);
  m_direction = direction;
  m_text = text;
  m_file = file;
  m_operation = 0;
  return false;
}

bool t_file_stream::close() {
  forget();
  m_last = 0;
  if (!m_file) return false;
  int status = std::fclose(m_file);
  // Cleared whatever fclose returned, because the FILE must not be used after it even on an error.
  // A second close() then finds nothing to do and returns false.
  m_file = nullptr;
  m_operation = 0;
  return status != 0;
}

void t_file_stream::forget() {
  n_memory::t_allocator::release(m_path);
  m_path = nullptr;
  m_direction = 0;
  m_text = false;
}

bool t_file_stream::flush_failed() {
  if (!m_file) return false;
  return std::fflush(m_file) != 0;
}

void t_file_stream::turn(std::int8_t operation) {
  if (m_direction != 0 || !m_text) return;
  // Seeking by 0 from the current place satisfies the C runtime without moving. The first transfer
  // after opening finds m_operation 0 and needs no seek; a read (1) after a write (-1) does.
  if (m_operation != 0 && m_operation != operation) std::fseek(m_file, 0, SEEK_CUR);
  m_operation = operation;
}

std::int32_t t_file_stream::write(const void* bytes, std::uint32_t count) {
  if (!m_file || m_direction > 0) return 0;
  if (count == 0) return -1;
  // The result is a signed 32-bit count, so a larger request could not be reported and is refused
  // whole.
  if (!bytes || count > INT32_MAX) return 0;
  turn(-1);
  if (std::fwrite(bytes, 1, count, m_file) != count) return 0;
  return static_cast<std::int32_t>(count);
}

std::int32_t t_file_stream::read(void* buffer, std::uint32_t count) {
  if (!m_file || m_direction < 0) return 0;
  turn(1);
  if (count == 0) {
    int c = std::fgetc(m_file);
    if (c == EOF) return 0;
    // Pushing the byte back leaves it as the next one to be read, so asking whether data remains
    // consumes nothing.
    std::ungetc(c, m_file);
    return -1;
  }
  if (!buffer || count > INT32_MAX) return 0;
  // All or nothing: with 3 bytes left, a request for 8 returns 0 here, where read_part would
  // return 3.
  if (std::fread(buffer, 1, count, m_file) != count) return 0;
  return static_cast<std::int32_t>(count);
}

std::int64_t t_file_stream::read_at(std::uint64_t offset, void* buffer, std::uint32_t count) {
  if (!m_file || m_direction < 0 || !buffer) return -1;
  if (count > INT32_MAX) count = INT32_MAX;
  turn(1);
  if (seek_c_file_failed(m_file, offset)) return -1;
  std::size_t got = std::fread(buffer, 1, count, m_file);
  if (got < count && std::ferror(m_file)) return -1;
  return static_cast<std::int64_t>(got);
}

bool t_file_stream::stamp_failed(t_file_stamp& stamp) const { return !m_file || c_file_stamp_failed(m_file, stamp); }

std::int32_t t_file_stream::read_part(void* buffer, std::uint32_t count) {
  if (!m_file || m_direction < 0 || !buffer || count == 0) return 0;
  // A shorter result is allowed here, so an oversized request is cut down instead of refused as in
  // read().
  if (count > INT32_MAX) count = INT32_MAX;
  turn(1);
  return static_cast<std::int32_t>(std::fread(buffer, 1, count, m_file));
}

}  // namespace n_frame
