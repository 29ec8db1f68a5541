// QTBmessage: a message of the catalogue composed in the host's buffer, its compile status and its console line.
#include "compiler/host.h"

QTBmessage::QTBmessage(QTBhost* host, n_messages::e_message message, std::uint32_t line_number, std::uint32_t column)
    : m_host(host), m_message(message), m_line(line_number), m_column(column) {
  if (!m_host) return;
  n_messages::e_kind kind = n_messages::kind(m_message);
  // A status line nobody would see costs nothing: most lines of a batch compile are such.
  if (kind == n_messages::kind_status && !m_host->shows_status()) {
    m_host = nullptr;
    return;
  }
  bool diagnostic = kind == n_messages::kind_warning || kind == n_messages::kind_error || kind == n_messages::kind_internal;
  if (diagnostic) m_host->settle();
  if (kind == n_messages::kind_warning) {
    if (m_host->compile_status() == 0) m_host->set_compile_status(1);
  } else if (kind == n_messages::kind_error || kind == n_messages::kind_internal) {
    m_host->set_compile_status(-1);
  }
  m_host->clear_message();
}

QTBmessage::~QTBmessage() {
  if (!m_host) return;
  {
    n_frame::t_text_stream out(m_host);
    n_messages::expand(out, m_message, m_arguments, n_messages::language(), n_messages::cp932);
  }
  m_host->set_shown_message(m_message);
  switch (n_messages::kind(m_message)) {
    case n_messages::kind_status: m_host->put_status(); break;
    case n_messages::kind_phase: m_host->put_phase(); break;
    case n_messages::kind_warning: m_host->put_warning(m_line, m_column); break;
    case n_messages::kind_error: m_host->put_error(m_line, m_column); break;
    case n_messages::kind_internal: m_host->put_internal_error(m_line); break;
    case n_messages::kind_line:
    case n_messages::kind_text: m_host->put_line(); break;
  }
  m_host->set_shown_message(n_messages::message_count);
}
