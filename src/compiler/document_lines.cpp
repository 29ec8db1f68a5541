// t_document_lines: a document's lines out of large blocks, each with where it lies.
#include "compiler/document_lines.h"

#include <cstring>

#include "files/byte_checks.h"
#include "frame/allocator.h"

namespace n_compiler {

namespace {

const unsigned char k_bom[3] = {0xEF, 0xBB, 0xBF};

// The first line break in [at, end), or end, where a 0 byte stands: the
// C library's scan for the first of CR, LF and the terminator.
const unsigned char* find_break(const unsigned char* at) {
  return at + std::strcspn(reinterpret_cast<const char*>(at), "\r\n");
}

}  // namespace

t_document_lines::~t_document_lines() { n_memory::t_allocator::release(m_block); }

void t_document_lines::attach(n_frame::t_input* device, bool utf8, n_frame::t_user_area* area) {
  m_device = device;
  m_utf8 = utf8;
  m_area = area;
  m_at = m_end = 0;
  m_offset = 0;
  m_ended = device == nullptr;
  m_start = true;
  m_failed = false;
  m_out_of_memory = false;
  m_after_cr = false;
  m_positioned = false;
}

bool t_document_lines::seek_failed(std::uint64_t offset) {
  m_after_cr = false;
  m_start = false;
  if (m_failed) return true;
  m_positioned = true;
  if (offset >= m_offset && offset <= m_offset + m_end) {
    m_at = static_cast<std::uint32_t>(offset - m_offset);
    return false;
  }
  m_offset = offset;
  m_at = m_end = 0;
  m_ended = m_device == nullptr;
  return false;
}

bool t_document_lines::refilled() {
  if (m_ended || m_failed) return false;
  if (!m_block) {
    // One byte more for the 0 behind the bytes read.
    m_block = static_cast<unsigned char*>(n_memory::t_allocator::allocate(k_block + 1));
    if (!m_block) {
      m_failed = m_out_of_memory = true;
      return false;
    }
  }
  // What is still unread moves to the front, to be read on with the new bytes.
  if (m_at > 0) {
    n_memory::memory_move(m_block + m_at, m_end - m_at, m_block);
    m_offset += m_at;
    m_end -= m_at;
    m_at = 0;
    m_block[m_end] = 0;
  }
  if (m_end == k_block) return false;
  std::int64_t got = m_positioned ? m_device->read_at(m_offset + m_end, m_block + m_end, k_block - m_end)
                                  : m_device->read_part(m_block + m_end, k_block - m_end);
  if (got < 0) m_failed = true;
  if (got <= 0) {
    m_ended = true;
    return false;
  }
  m_end += static_cast<std::uint32_t>(got);
  m_block[m_end] = 0;
  return true;
}

void t_document_lines::begin_text(bool comment) {
  m_raw_length = 0;
  m_kept = 0;
  m_comment = comment;
  m_converted.truncate(0);
}

bool t_document_lines::feed_failed(const unsigned char* raw, std::uint32_t count, bool last,
                                   n_files::t_fault_log* log, std::uint32_t& taken) {
  taken = count;
  m_raw_length += count;
  if (!m_utf8 || m_comment) {
    // The text is the first bytes as they are.
    std::uint32_t take = count < k_line_limit - m_kept ? count : k_line_limit - m_kept;
    n_memory::memory_copy(m_line + m_kept, raw, take);
    m_kept += take;
    return false;
  }
  // A character the block cuts short waits for the rest of it.
  std::uint32_t kept = last ? 0 : n_files::utf8_cut_tail(raw, count);
  taken = count - kept;
  m_raw_length -= kept;
  if (taken > 0) {
    n_files::utf8_to_cp932(m_converted, reinterpret_cast<const char*>(raw), taken, log, m_area);
    // Past the limit only the knowledge that there is more counts.
    if (m_converted.count() > k_line_limit + 8) m_converted.truncate(k_line_limit + 8);
  }
  return false;
}

void t_document_lines::finish_text(t_document_line& line) {
  if (!m_utf8 || m_comment) {
    line.length = m_kept;
    line.cut = m_raw_length > k_line_limit;
  } else {
    std::uint32_t count = m_converted.count();
    line.cut = count > k_line_limit;
    const char* bytes = reinterpret_cast<const char*>(m_converted.buffer());
    // A cut line of a UTF-8 book keeps only whole characters.
    line.length = line.cut ? n_files::cp932_whole_length(bytes, k_line_limit) : count;
    n_memory::memory_copy(m_line, bytes, line.length);
  }
  m_line[line.length] = 0;
  line.text = m_line;
}

bool t_document_lines::next(t_document_line& line, n_files::t_fault_log* log) {
  if (m_failed) return false;
  // The LF of a CR LF belongs to the break before it.
  if (m_after_cr) {
    m_after_cr = false;
    if ((m_at < m_end || refilled()) && m_block[m_at] == '\n') ++m_at;
  }
  if (m_start) {
    m_start = false;
    if (m_utf8) {
      while (m_end - m_at < sizeof k_bom && refilled()) {
      }
      if (m_end - m_at >= sizeof k_bom && std::memcmp(m_block + m_at, k_bom, sizeof k_bom) == 0) m_at += sizeof k_bom;
    }
  }
  if (m_at == m_end && !refilled()) return false;
  line.start = m_offset + m_at;
  begin_text(m_block[m_at] == '#');
  std::uint32_t scanned = 0;  // bytes of this line looked at, from m_at
  for (;;) {
    const unsigned char* at = m_block + m_at;
    const unsigned char* found = find_break(at + scanned);
    std::uint32_t taken = 0;
    if (found < m_block + m_end) {
      std::uint32_t count = static_cast<std::uint32_t>(found - at);
      if (feed_failed(at, count, true, log, taken)) return false;
      line.end = m_offset + m_at + count;
      m_after_cr = *found == '\r';
      m_at += count + 1;
      break;
    }
    scanned = m_end - m_at;
    // A refill moves what is unread to the front: the line is found anew.
    if (m_at > 0 && refilled()) continue;
    at = m_block + m_at;
    if (m_ended) {
      // The last line, without a break.
      if (feed_failed(at, scanned, true, log, taken)) return false;
      line.end = m_offset + m_end;
      m_at = m_end;
      break;
    }
    if (m_failed) return false;
    // The block holds nothing but this line: its part so far is taken, and the line goes on.
    if (feed_failed(at, scanned, false, log, taken)) return false;
    m_at += taken;
    scanned -= taken;
    if (!refilled() && !m_ended) return false;
  }
  finish_text(line);
  return true;
}

}  // namespace n_compiler
