// Status objects: a failure that nobody marks handled is thrown when the
// status is discarded.
#pragma once

#include <cstdint>

namespace n_frame {

class t_exception {
 public:
  virtual ~t_exception() noexcept(false) = default;
  virtual int kind() const = 0;
};

// Base of every container status. Codes: 0 success, 1 nothing to do, -1 no memory.
template <class X, class E>
class t_throw : public t_exception {
 public:
  t_throw(X* container, std::int32_t code) : m_container(container), m_code(code), m_handled(code >= 0) {}
  // The obligation to deal with a failure moves to the copy.
  t_throw(const t_throw& other)
      : t_exception(other), m_container(other.m_container), m_code(other.m_code), m_handled(other.m_handled) {
    other.m_handled = true;
  }
  t_throw& operator=(const t_throw&) = delete;
  ~t_throw() noexcept(false) override = default;

  std::int32_t code() const { return m_code; }
  X* container() const { return m_container; }
  bool handled() const { return m_handled; }
  void mark_handled() { m_handled = true; }
  bool failed() const { return m_code < 0; }

 protected:
  // Called by the most derived destructor while the object is still whole.
  void discard() {
    if (m_handled) return;
    m_handled = true;
    throw E(static_cast<const E&>(*this));
  }

 private:
  X* m_container;
  std::int32_t m_code;
  mutable bool m_handled;
};

// The nested t_exception of container X, with its family number.
template <class X, int KIND>
class t_status final : public t_throw<X, t_status<X, KIND>> {
 public:
  using t_throw<X, t_status>::t_throw;
  t_status(const t_status&) = default;
  ~t_status() noexcept(false) override { this->discard(); }
  int kind() const override { return KIND; }
};

}  // namespace n_frame
