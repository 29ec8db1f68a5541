// Byte devices: t_output takes bytes, t_input gives them.
#pragma once

#include <cstdint>

namespace n_frame {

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
};

}  // namespace n_frame
