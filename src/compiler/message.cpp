// QTBmessage: a message composed in the host's buffer, its compile status and its console line.
#include "compiler/host.h"

QTBmessage::QTBmessage(QTBhost* host, e_kind kind, std::uint32_t line_number, std::uint32_t column)
    : n_frame::t_text_stream(host), m_host(host), m_kind(kind), m_line(line_number), m_column(column) {
  if (!m_host) return;
  if (m_kind == warning || m_kind == error || m_kind == internal_error) m_host->settle();
  switch (m_kind) {
    case warning:
      // A warning only raises 0 to 1; a status of -1 left by an earlier error stays.
      if (m_host->compile_status() == 0) m_host->set_compile_status(1);
      break;
    case error:
    case internal_error:
      m_host->set_compile_status(-1);
      break;
    default:
      break;
  }
  // The text streamed in after this point is put out by the destructor, so a message appears when
  // its object ends. Two messages alive at once on one host would share the buffer this call
  // clears.
  m_host->clear_message();
}

QTBmessage::~QTBmessage() {
  if (!m_host) return;
  switch (m_kind) {
    case status: m_host->put_status(); break;
    case line: m_host->put_line(); break;
    case phase: m_host->put_phase(); break;
    case warning: m_host->put_warning(m_line, m_column); break;
    case error: m_host->put_error(m_line, m_column); break;
    case internal_error: m_host->put_internal_error(m_line); break;
  }
}
