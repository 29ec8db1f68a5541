// The converter dialog as a GTK 3 window: template 101's controls on a GtkFixed
// that places them for the window's size, file drops from file managers, a GLib
// timeout (or an idle source) as the timer, and a nested main loop as the modal
// loop.
#include <gtk/gtk.h>

#include <new>

#include "app/dialog/console_model.h"
#include "app/dialog/file_list.h"
#include "app/dialog/window.h"
#include "frame/list.h"
#include "frame/tstring.h"
#include "system/process.h"
#include "ui/gtk/display_text.h"
#include "ui/gtk/layout.h"

namespace n_ui_gtk {

namespace {

using n_app::n_dialog::t_file_list;
using n_character::t_string;

// CP932 text for a label or a button.
t_string display_text(const char* cp932) {
  t_string text;
  console_display_failed(text, cp932, static_cast<std::uint32_t>(n_character::text_len(cp932)));
  return text;
}

// The file a window test names in variable; null in a build without tests
// (YQTB_WINDOW_TEST_HOOKS unset), whose window writes no such file.
const char* test_hook_path(const char* variable) {
#ifdef YQTB_WINDOW_TEST_HOOKS
  return g_getenv(variable);
#else
  (void)variable;
  return nullptr;
#endif
}

class t_gtk_window : public n_app::n_dialog::t_window {
 public:
  explicit t_gtk_window(n_app::n_dialog::t_dialog_procedure procedure) : m_procedure(procedure) {}
  t_gtk_window(const t_gtk_window&) = delete;
  t_gtk_window& operator=(const t_gtk_window&) = delete;
  ~t_gtk_window() override;

  std::intptr_t run();

  void set_text(int control, const char* text) override;
  void enable(int control, bool enabled) override;
  std::uint32_t console_text(char* buffer, std::uint32_t capacity) override { return m_console.text(buffer, capacity); }
  void set_console_text(const char* text) override;
  std::int32_t console_line_count() override { return m_console.line_count(); }
  std::int32_t console_line_start(std::int32_t line) override { return m_console.line_start(line); }
  void console_select(std::int32_t start, std::int32_t end) override;
  void console_scroll_caret() override;
  void end_dialog(std::intptr_t result) override;
  void start_timer(std::uint32_t id, std::uint32_t milliseconds) override;
  void kill_timer(std::uint32_t id) override;
  std::uint64_t clock_microseconds() override { return static_cast<std::uint64_t>(g_get_monotonic_time()); }
  n_app::n_dialog::t_drop* choose_document(const n_app::n_dialog::t_document_choice& texts) override;
  bool open_in_browser_failed(const char* url, t_string& reason) override {
    return n_system::open_in_browser_failed(url, reason);
  }

 private:
  static constexpr int k_timer_slots = 8;
  static constexpr int k_control_slots = 8;
  struct l_timer {
    t_gtk_window* owner;
    std::uint32_t id;
    guint source;  // 0 when the slot is free
  };

  void build();
  t_base_units base_units();
  GdkRectangle work_area();
  void place_controls(const GtkAllocation& area);
  void fit_frame();
  void echo_layout();
  GtkWidget* control(int id) const;
  std::intptr_t deliver(std::uint32_t message, std::uintptr_t first, std::intptr_t second);
  void command(int id) { deliver(n_app::n_dialog::message_command, static_cast<std::uint32_t>(id) & 0xffffu, 0); }
  void queue_refresh();
  void refresh();
  void echo_view();
  void place_marks();
  bool found_iter_at(std::int32_t index, GtkTextIter* iter);
  void take_drop(GtkSelectionData* data);
  void deliver_drops();
  void stop_sources();

  static void on_allocate(GtkWidget*, GdkRectangle* area, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static void on_clicked(GtkButton* button, gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer self);
  static gboolean on_timer(gpointer slot);
  static gboolean on_refresh(gpointer self);
  static gboolean on_drops(gpointer self);

  n_app::n_dialog::t_dialog_procedure m_procedure;
  n_app::n_dialog::t_console_model m_console;
  t_string m_shown;  // the CP932 text that the view shows
  GtkWidget* m_window = nullptr;
  GtkWidget* m_fixed = nullptr;
  GtkWidget* m_controls[k_control_slots] = {};  // in template order
  t_base_units m_base{6, 13};
  GtkWidget* m_label = nullptr;
  GtkWidget* m_view = nullptr;
  GtkWidget* m_ok = nullptr;
  GtkWidget* m_close = nullptr;
  GtkWidget* m_open = nullptr;
  GtkWidget* m_open_site = nullptr;
  GtkTextBuffer* m_buffer = nullptr;
  GMainLoop* m_loop = nullptr;
  l_timer m_timers[k_timer_slots] = {};
  guint m_refresh_source = 0;
  bool m_marks_pending = false;
  bool m_scroll_pending = false;
  n_frame::t_list2<t_file_list*> m_drops;  // waiting for the main loop
  guint m_drop_source = 0;
  const char* m_echo_path = test_hook_path("YQTB_CONSOLE_FILE");  // tests read the view's text there
  const char* m_layout_path = test_hook_path("YQTB_LAYOUT_FILE");  // and the controls' places there
  bool m_ended = false;
  bool m_destroying = false;
  std::intptr_t m_result = 0;
};

t_gtk_window::~t_gtk_window() {
  stop_sources();
  if (m_window) gtk_widget_destroy(m_window);
  if (m_loop) g_main_loop_unref(m_loop);
}

t_base_units t_gtk_window::base_units() {
  PangoLayout* layout =
      gtk_widget_create_pango_layout(m_window, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  t_base_units base{base_width_of_letters(width), height};
  if (base.x <= 0) base.x = 6;
  if (base.y <= 0) base.y = 13;
  return base;
}

void t_gtk_window::build() {
  const t_dialog_template& dialog = converter_template();
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(m_window), dialog.caption);
  gtk_window_set_icon_name(GTK_WINDOW(m_window), "yqtb_html");  // the installed hicolor icon
  gtk_window_set_resizable(GTK_WINDOW(m_window), TRUE);
  gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
  gtk_window_set_modal(GTK_WINDOW(m_window), TRUE);

  // The controls sit at the fixed's origin, so that only its own request sets
  // the window's minimum; on_allocate places them for the window's size.
  t_base_units base = m_base = base_units();
  t_rect least = minimum_client(dialog, base);
  GdkRectangle area = work_area();
  t_rect opening = opening_client(dialog, base, area.width, area.height);
  m_fixed = gtk_fixed_new();
  gtk_widget_set_size_request(m_fixed, least.width, least.height);
  gtk_window_set_default_size(GTK_WINDOW(m_window), opening.width, opening.height);
  gtk_container_add(GTK_CONTAINER(m_window), m_fixed);
  g_signal_connect_after(m_fixed, "size-allocate", G_CALLBACK(on_allocate), this);

  for (int i = 0; i < dialog.count && i < k_control_slots; ++i) {
    const t_template_control& c = dialog.controls[i];
    GtkWidget* widget = nullptr;
    t_string text = display_text(template_text(c));
    const char* label = text.text();
    switch (c.kind) {
      case kind_button:
      case kind_default_button:
        widget = gtk_button_new_with_label(label);
        g_object_set_data(G_OBJECT(widget), "control-id", GINT_TO_POINTER(c.id));
        g_signal_connect(widget, "clicked", G_CALLBACK(on_clicked), this);
        if (c.kind == kind_default_button) gtk_widget_set_can_default(widget, TRUE);
        if (c.id == n_app::n_dialog::k_control_ok) m_ok = widget;
        if (c.id == n_app::n_dialog::k_control_close) m_close = widget;
        if (c.id == n_app::n_dialog::k_control_open) m_open = widget;
        if (c.id == n_app::n_dialog::k_control_open_site) m_open_site = widget;
        break;
      case kind_label:
        widget = gtk_label_new(label);
        gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
        gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
        m_label = widget;
        break;
      case kind_edit: {
        m_view = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(m_view), FALSE);
        gtk_text_view_set_monospace(GTK_TEXT_VIEW(m_view), TRUE);
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(m_view), GTK_WRAP_NONE);
        gtk_text_view_set_left_margin(GTK_TEXT_VIEW(m_view), 2);
        // Drops on the console belong to the dialog, as on the rest of the window.
        gtk_drag_dest_unset(m_view);
        m_buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(m_view));
        widget = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widget), GTK_POLICY_ALWAYS, GTK_POLICY_ALWAYS);
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(widget), FALSE);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(widget), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(widget), m_view);
        break;
      }
    }
    // The console's size follows the window; the others keep the template's.
    if (c.kind != kind_edit)
      gtk_widget_set_size_request(widget, dialog_x_to_pixels(c.width, base), dialog_y_to_pixels(c.height, base));
    gtk_fixed_put(GTK_FIXED(m_fixed), widget, 0, 0);
    m_controls[i] = widget;
  }

  g_signal_connect(m_window, "map-event", G_CALLBACK(on_map), this);
  if (m_layout_path && *m_layout_path) g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
  gtk_drag_dest_set(m_window, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_add_uri_targets(m_window);
  g_signal_connect(m_window, "drag-data-received", G_CALLBACK(on_drag_data), this);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key), this);
}

GdkRectangle t_gtk_window::work_area() {
  GdkRectangle area{0, 0, 1 << 15, 1 << 15};
  GdkDisplay* display = gtk_widget_get_display(m_window);
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  GdkWindow* own = gtk_widget_get_window(m_window);
  if (display && own) monitor = gdk_display_get_monitor_at_window(display, own);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

void t_gtk_window::on_allocate(GtkWidget*, GdkRectangle* area, gpointer self) {
  static_cast<t_gtk_window*>(self)->place_controls(*area);
}

// Every control where the layout puts it for the fixed's allocation (the
// fixed has no window of its own: child positions include its origin).
void t_gtk_window::place_controls(const GtkAllocation& area) {
  const t_dialog_template& dialog = converter_template();
  for (int i = 0; i < dialog.count && i < k_control_slots; ++i) {
    GtkWidget* widget = m_controls[i];
    if (!widget || !gtk_widget_get_visible(widget)) continue;
    t_rect r = place_control(dialog, dialog.controls[i], area.width, area.height, m_base);
    GtkRequisition least;
    gtk_widget_get_preferred_size(widget, &least, nullptr);
    GtkAllocation placed{area.x + r.x, area.y + r.y, r.width < least.width ? least.width : r.width,
                         r.height < least.height ? least.height : r.height};
    gtk_widget_size_allocate(widget, &placed);
  }
  echo_layout();
}

gboolean t_gtk_window::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<t_gtk_window*>(self)->fit_frame();
  return FALSE;
}

gboolean t_gtk_window::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<t_gtk_window*>(self)->echo_layout();
  return FALSE;
}

// A window manager's frame around the opened window must fit the work area
// too: the client gives up what the frame adds, and the frame moves inside.
void t_gtk_window::fit_frame() {
  GdkWindow* own = gtk_widget_get_window(m_window);
  if (!own) return;
  GdkRectangle area = work_area();
  GdkRectangle frame;
  gdk_window_get_frame_extents(own, &frame);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
  int over_width = frame.width - area.width;
  int over_height = frame.height - area.height;
  if (over_width > 0 || over_height > 0) {
    gtk_window_resize(GTK_WINDOW(m_window), over_width > 0 ? width - over_width : width,
                      over_height > 0 ? height - over_height : height);
  }
  int x = frame.x;
  int y = frame.y;
  int fitted_width = over_width > 0 ? area.width : frame.width;
  int fitted_height = over_height > 0 ? area.height : frame.height;
  if (x + fitted_width > area.x + area.width) x = area.x + area.width - fitted_width;
  if (y + fitted_height > area.y + area.height) y = area.y + area.height - fitted_height;
  if (x < area.x) x = area.x;
  if (y < area.y) y = area.y;
  if (x != frame.x || y != frame.y) gtk_window_move(GTK_WINDOW(m_window), x, y);
}

// The places of the window, its work area and its controls, in the toolkit's
// pixels (with GDK_SCALE=2 each is two screen pixels), written whole (by
// rename) to the file named by YQTB_LAYOUT_FILE, for window tests:
//   scale S / workarea X Y W H / frame X Y W H / client W H / minimum W H /
//   control ID X Y W H (relative to the client area, in template order).
void t_gtk_window::echo_layout() {
  if (!m_layout_path || !*m_layout_path || !m_fixed) return;
  GdkWindow* own = gtk_widget_get_window(m_window);
  if (!own) return;
  GdkRectangle area = work_area();
  GdkRectangle frame;
  gdk_window_get_frame_extents(own, &frame);
  GtkAllocation client;
  gtk_widget_get_allocation(m_fixed, &client);
  GtkRequisition least;
  gtk_widget_get_size_request(m_fixed, &least.width, &least.height);
  GString* text = g_string_new(nullptr);
  g_string_append_printf(text, "scale %d\nworkarea %d %d %d %d\nframe %d %d %d %d\nclient %d %d\nminimum %d %d\n",
                         gtk_widget_get_scale_factor(m_window), area.x, area.y, area.width, area.height, frame.x,
                         frame.y, frame.width, frame.height, client.width, client.height, least.width, least.height);
  const t_dialog_template& dialog = converter_template();
  for (int i = 0; i < dialog.count && i < k_control_slots; ++i) {
    if (!m_controls[i]) continue;
    GtkAllocation r;
    gtk_widget_get_allocation(m_controls[i], &r);
    g_string_append_printf(text, "control %d %d %d %d %d\n", dialog.controls[i].id, r.x - client.x, r.y - client.y,
                           r.width, r.height);
  }
  g_file_set_contents(m_layout_path, text->str, static_cast<gssize>(text->len), nullptr);
  g_string_free(text, TRUE);
}

GtkWidget* t_gtk_window::control(int id) const {
  switch (id) {
    case n_app::n_dialog::k_control_ok: return m_ok;
    case n_app::n_dialog::k_control_close: return m_close;
    case n_app::n_dialog::k_control_open: return m_open;
    case n_app::n_dialog::k_control_open_site: return m_open_site;
    case -1: return m_label;
    default: return nullptr;
  }
}

std::intptr_t t_gtk_window::run() {
  build();
  deliver(n_app::n_dialog::message_init, 0, 0);
  if (!m_ended) {
    gtk_widget_show_all(m_window);
    if (m_close) {
      gtk_widget_grab_default(m_close);
      gtk_widget_grab_focus(m_close);
    }
    m_loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(m_loop);
  }
  m_destroying = true;
  deliver(n_app::n_dialog::message_destroy, 0, 0);
  if (m_refresh_source) refresh();
  stop_sources();
  gtk_widget_destroy(m_window);
  m_window = nullptr;
  // Let the server see the window go before the caller carries on.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return m_result;
}

std::intptr_t t_gtk_window::deliver(std::uint32_t message, std::uintptr_t first, std::intptr_t second) {
  // After end_dialog the window takes no more input; only its destruction is told.
  if (m_ended && message != n_app::n_dialog::message_destroy) return 0;
  if (message == n_app::n_dialog::message_destroy && !m_destroying) return 0;
  return m_procedure(this, message, first, second);
}

void t_gtk_window::set_text(int control_id, const char* text) {
  if (control_id == n_app::n_dialog::k_control_console) {
    set_console_text(text);
    return;
  }
  GtkWidget* widget = control(control_id);
  if (!widget) return;
  t_string utf8 = display_text(text);
  const char* shown = utf8.text();
  if (GTK_IS_BUTTON(widget)) gtk_button_set_label(GTK_BUTTON(widget), shown);
  else gtk_label_set_text(GTK_LABEL(widget), shown);
}

void t_gtk_window::enable(int control_id, bool enabled) {
  if (GtkWidget* widget = control(control_id)) gtk_widget_set_sensitive(widget, enabled ? TRUE : FALSE);
}

// The toolkit's own chooser (the desktop's, through its portal, where GTK
// uses one), modal to the window; the main loop runs on meanwhile.
n_app::n_dialog::t_drop* t_gtk_window::choose_document(const n_app::n_dialog::t_document_choice& texts) {
  if (!m_window || m_ended) return nullptr;
  t_string title = display_text(texts.title);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title.text(), GTK_WINDOW(m_window),
                                                              GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  GtkFileFilter* books = gtk_file_filter_new();
  gtk_file_filter_set_name(books, display_text(texts.documents).text());
  gtk_file_filter_add_pattern(books, "*.[yY][qQ][tT][bB]");
  gtk_file_filter_add_mime_type(books, "text/x-yqtb");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), books);
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, display_text(texts.all_files).text());
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), all);
  gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
  gchar* name = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)) : nullptr;
  g_object_unref(chooser);
  // The window may have been closed meanwhile: it takes no more input.
  if (m_ended) {
    g_free(name);
    return nullptr;
  }
  if (!name) return nullptr;
  t_file_list* chosen = t_file_list::create();
  t_string text;
  bool complete = chosen && !local_name_to_cp932_failed(text, name) && !chosen->add_failed(text, true);
  g_free(name);
  if (chosen && !complete) {
    chosen->release();
    return nullptr;
  }
  return chosen;
}

void t_gtk_window::set_console_text(const char* text) {
  m_console.set_text_failed(text);
  m_marks_pending = true;
  queue_refresh();
}

void t_gtk_window::console_select(std::int32_t start, std::int32_t end) {
  m_console.select(start, end);
  m_marks_pending = true;
  queue_refresh();
}

void t_gtk_window::console_scroll_caret() {
  m_scroll_pending = true;
  queue_refresh();
}

void t_gtk_window::queue_refresh() {
  if (m_refresh_source || !m_window) return;
  // Before the redraw of the same main-loop turn.
  m_refresh_source = g_idle_add_full(G_PRIORITY_HIGH_IDLE, on_refresh, this, nullptr);
}

gboolean t_gtk_window::on_refresh(gpointer self) {
  auto* window = static_cast<t_gtk_window*>(self);
  window->m_refresh_source = 0;
  window->refresh();
  return G_SOURCE_REMOVE;
}

// Brings the view to the console's text, re-converting only from the first
// line that changed: a status line rewrites the last line alone.
void t_gtk_window::refresh() {
  const char* now = m_console.chars();
  std::uint32_t now_length = m_console.length();
  const char* old = m_shown.text();
  std::uint32_t old_length = m_shown.length();
  std::uint32_t same = 0;
  while (same < now_length && same < old_length && now[same] == old[same]) ++same;
  if (same != now_length || same != old_length) {
    gint line = 0;
    std::uint32_t line_begin = 0;
    for (std::uint32_t i = 0; i + 1 < same; ++i) {
      if (now[i] == '\r' && now[i + 1] == '\n') {
        ++line;
        line_begin = i + 2;
        ++i;
      }
    }
    GtkTextIter from;
    GtkTextIter end;
    gtk_text_buffer_get_iter_at_line(m_buffer, &from, line);
    gtk_text_buffer_get_end_iter(m_buffer, &end);
    gtk_text_buffer_delete(m_buffer, &from, &end);

    t_string added;
    console_display_failed(added, now + line_begin, now_length - line_begin);
    gtk_text_buffer_get_end_iter(m_buffer, &end);
    gtk_text_buffer_insert(m_buffer, &end, added.text(), static_cast<gint>(added.length()));
    m_shown.assign(now);
    m_marks_pending = true;
    echo_view();
  }
  if (m_marks_pending) place_marks();
  if (m_scroll_pending) {
    gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(m_view), gtk_text_buffer_get_insert(m_buffer), 0.0, FALSE, 0.0,
                                 0.0);
  }
  m_marks_pending = false;
  m_scroll_pending = false;
}

// The text that the view shows, as UTF-8 with LF line ends, written whole
// (by rename) to the file named by YQTB_CONSOLE_FILE, for window tests.
void t_gtk_window::echo_view() {
  if (!m_echo_path || !*m_echo_path) return;
  GtkTextIter begin;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(m_buffer, &begin, &end);
  gchar* text = gtk_text_buffer_get_text(m_buffer, &begin, &end, TRUE);
  g_file_set_contents(m_echo_path, text, -1, nullptr);
  g_free(text);
}

// The view's position of a CP932 byte index of the console text; false when its line is none.
bool t_gtk_window::found_iter_at(std::int32_t index, GtkTextIter* iter) {
  std::int32_t line = m_console.line_of(index);
  std::int32_t begin = m_console.line_start(line);
  if (begin < 0) return false;
  if (index < begin) index = begin;
  t_string part;
  console_display_failed(part, m_console.chars() + begin, static_cast<std::uint32_t>(index - begin));
  glong offset = part.chars() ? g_utf8_strlen(part.chars(), -1) : 0;
  gtk_text_buffer_get_iter_at_line(m_buffer, iter, line);
  GtkTextIter line_end = *iter;
  if (!gtk_text_iter_ends_line(&line_end)) gtk_text_iter_forward_to_line_end(&line_end);
  gint chars = gtk_text_iter_get_line_offset(&line_end);
  if (offset > chars) offset = chars;
  gtk_text_iter_set_line_offset(iter, static_cast<gint>(offset));
  return true;
}

void t_gtk_window::place_marks() {
  GtkTextIter caret;
  GtkTextIter anchor;
  std::int32_t other = m_console.caret() == m_console.selection_start() ? m_console.selection_end()
                                                                          : m_console.selection_start();
  if (!found_iter_at(m_console.caret(), &caret) || !found_iter_at(other, &anchor)) return;
  gtk_text_buffer_select_range(m_buffer, &caret, &anchor);
}

void t_gtk_window::end_dialog(std::intptr_t result) {
  if (m_ended) return;
  m_ended = true;
  m_result = result;
  if (m_loop) g_main_loop_quit(m_loop);
}

void t_gtk_window::start_timer(std::uint32_t id, std::uint32_t milliseconds) {
  kill_timer(id);
  for (l_timer& timer : m_timers) {
    if (timer.source) continue;
    timer.owner = this;
    timer.id = id;
    // At once: an idle source, which runs after input, the console's refresh
    // and the redraw (all of higher priority) whenever they are pending.
    timer.source = milliseconds == n_app::n_dialog::k_timer_at_once
                       ? g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_timer, &timer, nullptr)
                       : g_timeout_add(milliseconds, on_timer, &timer);
    return;
  }
}

void t_gtk_window::kill_timer(std::uint32_t id) {
  for (l_timer& timer : m_timers) {
    if (timer.source && timer.id == id) {
      g_source_remove(timer.source);
      timer.source = 0;
    }
  }
}

gboolean t_gtk_window::on_timer(gpointer slot) {
  auto* timer = static_cast<l_timer*>(slot);
  guint source = timer->source;
  timer->owner->deliver(n_app::n_dialog::message_timer, timer->id, 0);
  // The dialog may have killed (and even restarted) the timer meanwhile.
  return timer->source == source ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void t_gtk_window::stop_sources() {
  for (l_timer& timer : m_timers) {
    if (timer.source) g_source_remove(timer.source);
    timer.source = 0;
  }
  if (m_refresh_source) g_source_remove(m_refresh_source);
  m_refresh_source = 0;
  if (m_drop_source) g_source_remove(m_drop_source);
  m_drop_source = 0;
  for (auto* node = m_drops.head(); node; node = node->next) {
    if (node->value) node->value->release();
    node->value = nullptr;
  }
  m_drops.resize(0).mark_handled();
}

gboolean t_gtk_window::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<t_gtk_window*>(self);
  if (window->deliver(n_app::n_dialog::message_close, 0, 0) == 0) window->command(n_app::n_dialog::k_control_close);
  return TRUE;
}

gboolean t_gtk_window::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* window = static_cast<t_gtk_window*>(self);
  if ((event->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK &&
      (event->keyval == GDK_KEY_o || event->keyval == GDK_KEY_O)) {
    window->command(n_app::n_dialog::k_control_open);
    return TRUE;
  }
  switch (event->keyval) {
    case GDK_KEY_Escape:
      window->command(n_app::n_dialog::k_control_close);
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      // A focused push button takes Enter itself; otherwise the default button does.
      if (window->m_ok && gtk_widget_has_focus(window->m_ok)) return FALSE;
      window->command(n_app::n_dialog::k_control_close);
      return TRUE;
    default:
      return FALSE;
  }
}

void t_gtk_window::on_clicked(GtkButton* button, gpointer self) {
  auto* window = static_cast<t_gtk_window*>(self);
  window->command(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "control-id")));
}

void t_gtk_window::on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                gpointer self) {
  static_cast<t_gtk_window*>(self)->take_drop(data);
}

// A file URI of this machine (no host, "localhost" or its own name) names a
// local file; the result is its name, to be freed, or null.
gchar* local_file_name(const char* uri) {
  gchar* host = nullptr;
  gchar* name = g_filename_from_uri(uri, &host, nullptr);
  bool here = !host || !*host || g_ascii_strcasecmp(host, "localhost") == 0 ||
              g_ascii_strcasecmp(host, g_get_host_name()) == 0;
  g_free(host);
  if (here) return name;
  g_free(name);
  return nullptr;
}

// Each item becomes one entry of the drop, so that its count is what was
// dropped: a local file as its CP932 path, anything else as its URI's text.
// The items of one drop make one message, delivered from the main loop once
// the drag has finished.
void t_gtk_window::take_drop(GtkSelectionData* data) {
  if (m_ended) return;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  // A drop missing one of its items would be another drop: it is all or nothing.
  t_file_list* drop = t_file_list::create();
  bool complete = drop != nullptr;
  for (gchar** uri = uris; complete && *uri; ++uri) {
    gchar* name = local_file_name(*uri);
    t_string text;
    complete = !local_name_to_cp932_failed(text, name ? name : *uri) && !drop->add_failed(text, name != nullptr);
    g_free(name);
  }
  g_strfreev(uris);
  if (!drop) return;
  if (!complete) {
    drop->release();
    return;
  }
  t_file_list** slot = drop->count() ? m_drops.append_new() : nullptr;
  if (!slot) {
    drop->release();
    return;
  }
  *slot = drop;
  if (!m_drop_source) m_drop_source = g_idle_add(on_drops, this);
}

gboolean t_gtk_window::on_drops(gpointer self) {
  auto* window = static_cast<t_gtk_window*>(self);
  window->m_drop_source = 0;
  window->deliver_drops();
  return G_SOURCE_REMOVE;
}

void t_gtk_window::deliver_drops() {
  for (auto* node = m_drops.head(); node; node = node->next) {
    t_file_list* drop = node->value;
    node->value = nullptr;
    if (!drop) continue;
    if (m_ended) {
      drop->release();
      continue;
    }
    deliver(n_app::n_dialog::message_drop, 0, reinterpret_cast<std::intptr_t>(static_cast<n_app::n_dialog::t_drop*>(drop)));
  }
  m_drops.resize(0).mark_handled();
}

}  // namespace

}  // namespace n_ui_gtk

namespace n_app::n_dialog {

std::intptr_t run_modal_dialog(t_dialog_procedure procedure) {
  if (!gtk_init_check(nullptr, nullptr)) {
    g_printerr("yqtb_html: cannot open the display\n");
    return -1;
  }
  n_ui_gtk::t_gtk_window window(procedure);
  return window.run();
}

t_drop* command_line_documents(int argc, char** argv) {
  return t_file_list::of_arguments(argc, argv, n_ui_gtk::local_name_to_cp932_failed);
}

}  // namespace n_app::n_dialog
