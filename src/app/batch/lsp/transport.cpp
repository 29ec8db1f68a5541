// The protocol's framing, taken apart and put together.
#include "app/batch/lsp/transport.h"

#include "frame/characters.h"

namespace n_app::n_batch::n_lsp {

namespace {

bool same_letters(const std::string& a, const char* b) {
  return n_character::same_folded(a.data(), a.size(), b, std::char_traits<char>::length(b));
}

// The length a header block gives, or false when it gives none (or two that differ).
bool content_length(const std::string& header, std::uint64_t& length) {
  bool found = false;
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find("\r\n", at);
    if (end == std::string::npos) end = header.size();
    std::string line = header.substr(at, end - at);
    at = end + 2;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    if (!same_letters(line.substr(0, colon), "content-length")) continue;
    std::size_t digit = colon + 1;
    while (digit < line.size() && (line[digit] == ' ' || line[digit] == '\t')) ++digit;
    std::uint64_t value = 0;
    std::size_t first = digit;
    for (; digit < line.size() && line[digit] >= '0' && line[digit] <= '9'; ++digit) {
      if (value > (UINT64_MAX - 9) / 10) return false;
      value = value * 10 + static_cast<std::uint64_t>(line[digit] - '0');
    }
    while (digit < line.size() && (line[digit] == ' ' || line[digit] == '\t')) ++digit;
    if (digit == first || digit != line.size() || (found && value != length)) return false;
    length = value;
    found = true;
  }
  return found;
}

}  // namespace

bool t_framer::next(t_event& event) {
  for (;;) {
    if (m_skip > 0) {
      std::uint64_t dropped = m_skip < m_buffer.size() ? m_skip : m_buffer.size();
      m_buffer.erase(0, static_cast<std::size_t>(dropped));
      m_skip -= dropped;
      if (m_skip > 0) return false;
    }
    if (m_in_content) {
      if (m_buffer.size() < m_length) return false;
      event.kind = t_event::message;
      event.content = m_buffer.substr(0, static_cast<std::size_t>(m_length));
      m_buffer.erase(0, static_cast<std::size_t>(m_length));
      m_in_content = false;
      return true;
    }
    // Blank lines between messages are no header.
    while (m_buffer.compare(0, 2, "\r\n") == 0) m_buffer.erase(0, 2);
    std::size_t end = m_buffer.find("\r\n\r\n");
    if (end == std::string::npos || end > k_most_header) {
      if (m_buffer.size() <= k_most_header) return false;
      // No header ends soon: drop what came, keeping what may begin the end
      // of one; said once for the whole run of such bytes.
      m_buffer.erase(0, m_buffer.size() - 3);
      if (m_dropping) continue;
      m_dropping = true;
      event.kind = t_event::bad_header;
      return true;
    }
    m_dropping = false;
    std::string header = m_buffer.substr(0, end);
    m_buffer.erase(0, end + 4);
    std::uint64_t length = 0;
    if (!content_length(header, length)) {
      event.kind = t_event::bad_header;
      return true;
    }
    if (length > k_most_content) {
      m_skip = length;
      event.kind = t_event::too_large;
      event.size = length;
      return true;
    }
    m_in_content = true;
    m_length = length;
  }
}

std::string framed(const std::string& content) {
  return "Content-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content;
}

}  // namespace n_app::n_batch::n_lsp
