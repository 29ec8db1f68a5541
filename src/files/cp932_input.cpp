// t_cp932_input: a UTF-8 document read as CP932, with the faults of each line.
#include "files/cp932_input.h"

#include "files/codepage.h"
#include "files/document_kind.h"
#include "frame/allocator.h"

namespace n_files {

namespace {

bool is_break(unsigned char b) { return b == 0 || b == '\r' || b == '\n'; }

const unsigned char k_bom[3] = {0xEF, 0xBB, 0xBF};

}  // namespace

void t_cp932_input::attach(n_frame::t_input* source) {
  m_source = source;
  m_block_at = m_block_end = 0;
  m_utf8.clear();
  m_cp932.clear();
  m_faults.clear();
  m_given = 0;
  m_taken = 0;
  m_line = 1;
  m_line_log.clear();
  m_start = true;
  m_line_fresh = true;
  m_comment = false;
  m_after_cr = false;
  m_ended = false;
  m_last = 0;
  m_area.clear();
}

std::int32_t t_cp932_input::read(void* buffer, std::uint32_t count) {
  // The look-ahead comes before the test of count, so a call with count 0 converts the next part
  // if need be and answers -1 while bytes remain, 0 at the end. filled() empties m_cp932, so it
  // may run only once all of it is given.
  if (m_given == m_cp932.count() && !filled()) return 0;
  if (count == 0) return -1;
  if (!buffer) return 0;
  std::uint32_t left = m_cp932.count() - m_given;
  std::uint32_t take = count < left ? count : left;
  if (take > INT32_MAX) take = INT32_MAX;
  n_memory::memory_copy(buffer, m_cp932.buffer() + m_given, take);
  m_given += take;
  return static_cast<std::int32_t>(take);
}

std::uint32_t t_cp932_input::take_faults(std::uint32_t line, n_frame::t_array<t_char_fault>* details) {
  std::uint32_t faults = 0;
  if (details) details->clear();
  while (m_taken < m_faults.count() && m_faults[m_taken].line <= line) {
    const l_fault& taken = m_faults[m_taken];
    if (taken.line == line) {
      faults |= taken.fault.kind;
      if (details) details->push_back(taken.fault);  // a failure is thrown
    }
    ++m_taken;
  }
  if (m_taken == m_faults.count()) {
    m_faults.clear();
    m_taken = 0;
  }
  return faults;
}

bool t_cp932_input::refilled() {
  m_block_at = m_block_end = 0;
  std::int32_t got = m_source ? m_source->read_part(m_block, k_block) : 0;
  if (got <= 0) return false;
  m_block_end = static_cast<std::uint32_t>(got) < k_block ? static_cast<std::uint32_t>(got) : k_block;
  return true;
}

bool t_cp932_input::filled() {
  m_cp932.truncate(0);
  m_given = 0;
  // A pass may add nothing, as a short run without a break only waits in m_utf8, so the loop goes
  // on until there is output or the source ends.
  while (m_cp932.count() == 0) {
    if (m_ended || !m_source) return false;
    if (m_block_at == m_block_end && !refilled()) {
      m_ended = true;
      // The last line may have no break: ending it here converts what is pending and files its
      // faults.
      end_line();
      return m_cp932.count() > 0;
    }
    // The bytes up to the next line break belong to the current line.
    std::uint32_t run = m_block_at;
    while (run < m_block_end && !is_break(m_block[run])) ++run;
    if (run > m_block_at) {
      m_after_cr = false;
      m_utf8.insert(m_utf8.count(), m_block + m_block_at, run - m_block_at);  // a failure is thrown
      m_block_at = run;
      if (m_utf8.count() >= k_chunk) convert(false);
      continue;
    }
    unsigned char b = m_block[m_block_at++];
    // The LF of a CR LF belongs to the line break before it.
    if (!(b == '\n' && m_after_cr)) end_line();
    // A member, since CR and LF may lie in different blocks or calls. In CR LF LF the first LF
    // clears it, so the second ends a line of its own.
    m_after_cr = b == '\r';
    // The break follows the line that end_line has just converted, so a line's faults are filed
    // before its break can be read.
    m_cp932.insert(m_cp932.count(), &b, 1);
  }
  return true;
}

void t_cp932_input::end_line() {
  convert(true);
  for (std::uint32_t i = 0; i < m_line_log.faults.count(); ++i) {
    m_faults.push_back({m_line, m_line_log.faults[i]});  // a failure is thrown
  }
  m_line_log.clear();
  m_line_fresh = true;
  m_comment = false;
  ++m_line;
}

void t_cp932_input::convert(bool line_end) {
  const unsigned char* bytes = m_utf8.buffer();
  std::uint32_t count = m_utf8.count();
  std::uint32_t from = 0;
  if (m_start && count >= sizeof k_bom) {
    if (bytes[0] == k_bom[0] && bytes[1] == k_bom[1] && bytes[2] == k_bom[2]) from = sizeof k_bom;
  }
  if (m_start && (count >= sizeof k_bom || line_end)) m_start = false;
  std::uint32_t kept = line_end ? 0 : utf8_cut_tail(bytes, count);
  std::uint32_t end = count - kept;
  if (end > from && m_line_fresh) {
    // The reader drops a comment whole: what it holds uses up no code.
    m_comment = bytes[from] == '#';
    m_line_fresh = false;
  }
  if (end > from) {
    utf8_to_cp932(m_cp932, reinterpret_cast<const char*>(bytes) + from, end - from, &m_line_log,
                  m_comment ? nullptr : &m_area);
  }
  if (kept == 0) {
    m_utf8.truncate(0);
    return;
  }
  unsigned char tail[3];
  n_memory::memory_copy(tail, bytes + end, kept);
  m_utf8.truncate(0);
  m_utf8.insert(0, tail, kept);
}

}  // namespace n_files
