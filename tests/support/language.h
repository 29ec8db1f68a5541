// The language of every message, changed for one scope of a test.
#pragma once

#include "messages/catalogue.h"

namespace n_test {

class t_language_scope {
 public:
  explicit t_language_scope(n_messages::e_language language) : m_before(n_messages::language()) {
    n_messages::set_language(language);
  }
  ~t_language_scope() { n_messages::set_language(m_before); }
  t_language_scope(const t_language_scope&) = delete;
  t_language_scope& operator=(const t_language_scope&) = delete;

 private:
  n_messages::e_language m_before;
};

}  // namespace n_test
