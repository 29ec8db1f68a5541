// QTBapplication: the converter dialog and the host of every compile it runs.
#pragma once

#include <cstdint>

#include "app/compile_host.h"
#include "app/dialog/console.h"
#include "app/dialog/window.h"

// Base of modal dialogs: the message being handled and its handler.
class t_dialog {
 public:
  struct l_message {
    n_app::n_dialog::t_window* window = nullptr;
    std::uint32_t message = 0;
    std::uintptr_t first = 0;
    std::intptr_t second = 0;
  };

  virtual ~t_dialog() = default;
  // Reads the message record; answers what the dialog procedure returns.
  virtual std::intptr_t handle_message() = 0;

 protected:
  l_message m_record;  // the message record
};

class QTBapplication : public t_dialog, public QTBconsoleHost {
 public:
  static constexpr std::uint32_t k_timer = 123;
  // The timer's interval while no compile runs; while one runs, the next tick
  // is due at once (n_app::n_dialog::k_timer_at_once).
  static constexpr std::uint32_t k_interval = 50;
  // Microseconds of the window's clock that a tick may spend resuming the
  // compile: slices run until the compile's thread ends or this is used up.
  static constexpr std::uint64_t k_tick_budget = 10000;

  // Runs the dialog modally; returns when it has ended. The documents named
  // on the command line, if any, are the application's to release: the first
  // is compiled as soon as the dialog is initialised, as if it were dropped.
  explicit QTBapplication(n_app::n_dialog::t_drop* documents = nullptr);
  ~QTBapplication() override;

  std::intptr_t handle_message() override;
  static std::intptr_t dialog_procedure(n_app::n_dialog::t_window* window, std::uint32_t message, std::uintptr_t first,
                                        std::intptr_t second);

  bool compiling() const { return m_compiling; }
  // The address of the site that the last compile to write one wrote; empty
  // before (the Open site button is enabled with it).
  const n_character::t_string& site_url() const { return m_site_url; }
  // False when no window could be shown at all (no display).
  bool dialog_shown() const { return m_dialog_result >= 0; }

 protected:
  void show(const char* text, bool finished) override;
  void compile_opened() override;
  void wait_for_site() override;

 private:
  struct l_control {
    n_app::n_dialog::t_window* owner = nullptr;
    int id = 0;
    void set_text(const char* text) const {
      if (owner) owner->set_text(id, text);
    }
    void enable(bool enabled) const {
      if (owner) owner->enable(id, enabled);
    }
  };

  void initialise();
  void tick();
  void stop();
  // The timer's interval becomes interval (it is started anew only on a change).
  void pace(std::uint32_t interval);
  void recompile_request();
  // With first_only, a drop of several files compiles the first (the
  // command line's documents); otherwise it is refused.
  void compile_start(n_app::n_dialog::t_drop* drop, bool first_only = false);
  void choose_document();
  void open_site();
  // The compile that ended has written its site: its address is kept for Open site.
  void site_written();
  void show_pending_status();

  std::intptr_t m_dialog_result = 0;  // what the modal loop returned; negative: no window
  n_app::n_dialog::t_window* m_window = nullptr;
  bool m_in_tick = false;
  bool m_site_waiting = false;  // the compile yielded while another compile holds its site
  std::uint32_t m_pace = k_interval;  // the timer's interval now
  bool m_compiling = false;
  // A status line of the running tick is not shown yet; the line buffer still
  // holds it, since any later message replaces it and clears this.
  bool m_status_pending = false;
  l_control m_ok;
  l_control m_close;
  l_control m_open;
  l_control m_open_site;
  n_app::n_dialog::t_drop* m_documents = nullptr;  // the command line's, until initialised
  n_character::t_string m_site_url;
  n_app::n_dialog::t_console m_console;
};

// The application object; set when its construction begins, never cleared.
extern QTBapplication* g_application;
