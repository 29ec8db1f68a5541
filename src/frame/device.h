// Byte devices: t_output takes bytes, t_input gives them.
#pragma once

#include <cstdint>

namespace n_frame {

class t_file_stream;

class t_output {
 public:
  virtual ~t_output() = default;
  // count > 0: takes up to count bytes, returns how many it took.
  // count 0: takes nothing; answers the room left (> 0), no limit (< 0), or 0.
  virtual std::int32_t write(const void* bytes, std::uint32_t count) = 0;
};

class t_input {
 public:
  virtual ~t_input() = default;
  // count > 0: gives up to count bytes, returns how many it gave.
  // count 0: gives nothing; answers -1 when a byte remains, 0 at the end.
  virtual std::int32_t read(void* buffer, std::uint32_t count) = 0;
  // Gives between 1 and count bytes, as many as are at hand; 0 at the end
  // (and for count 0). A device whose reads are all or nothing gives one.
  virtual std::int32_t read_part(void* buffer, std::uint32_t count) { return count == 0 ? 0 : read(buffer, 1); }
  // Gives up to count bytes from offset on (fewer only at the end), and reads
  // on from there; -1 for a device that cannot be read again or an error.
  virtual std::int64_t read_at(std::uint64_t, void*, std::uint32_t) { return -1; }
  // The file that gives the bytes, when they come from one (whose stamp
  // tells whether it changed); none for bytes held in memory.
  virtual const t_file_stream* file_stream() const { return nullptr; }
};

// Bytes held elsewhere (not owned), given from the first: a document read
// from memory.
class t_memory_input : public t_input {
 public:
  void attach(const void* bytes, std::uint32_t count) {
    m_bytes = static_cast<const unsigned char*>(bytes);
    m_count = bytes ? count : 0;
    m_at = 0;
  }
  std::int32_t read(void* buffer, std::uint32_t count) override {
    std::uint32_t left = m_count - m_at;
    if (count == 0) return left > 0 ? -1 : 0;
    std::uint32_t given = count < left ? count : left;
    if (given > 0x7FFFFFFFu) given = 0x7FFFFFFFu;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    for (std::uint32_t i = 0; i < given; ++i) out[i] = m_bytes[m_at + i];
    m_at += given;
    return static_cast<std::int32_t>(given);
  }
  std::int32_t read_part(void* buffer, std::uint32_t count) override { return read(buffer, count); }
  std::int64_t read_at(std::uint64_t offset, void* buffer, std::uint32_t count) override {
    if (offset > m_count) return -1;
    m_at = static_cast<std::uint32_t>(offset);
    return read_part(buffer, count);
  }

 private:
  const unsigned char* m_bytes = nullptr;
  std::uint32_t m_count = 0;
  std::uint32_t m_at = 0;
};

}  // namespace n_frame
