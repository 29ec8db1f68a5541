// The framing of the language server protocol: a header with the content's
// length, then that many bytes of JSON.
#pragma once

#include <cstdint>
#include <string>

namespace n_app::n_batch::n_lsp {

class t_framer {
 public:
  // Content beyond this is refused unread; a header beyond this is no header.
  static constexpr std::uint64_t k_most_content = 64u << 20;
  static constexpr std::size_t k_most_header = 8192;

  struct t_event {
    enum e_kind { message, bad_header, too_large };
    e_kind kind = message;
    std::string content;    // message: the content
    std::uint64_t size = 0; // too_large: the length the header gave
  };

  // Takes bytes as they arrive.
  void feed(const char* bytes, std::size_t count) { m_buffer.append(bytes, count); }
  // The next whole message, or what was wrong with the bytes before it; false
  // when more bytes are needed.
  bool next(t_event& event);

 private:
  std::string m_buffer;
  std::uint64_t m_skip = 0;  // bytes of a refused content still to drop
  bool m_in_content = false;
  bool m_dropping = false;  // bytes that held no header are being dropped
  std::uint64_t m_length = 0;
};

// The framed form of content.
std::string framed(const std::string& content);

}  // namespace n_app::n_batch::n_lsp
