/* A window whose button is a drag source offering the files named on the
 * command line as one URI list (an argument holding "://" is offered as the
 * URI it is). It places itself at the screen's top left and quits when its
 * drag ends, or after a minute. */
#include <gtk/gtk.h>
#include <string.h>

static gchar** g_uris;

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info,
                             guint time, gpointer unused) {
  (void)widget, (void)context, (void)info, (void)time, (void)unused;
  gtk_selection_data_set_uris(data, g_uris);
}

static void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer unused) {
  (void)widget, (void)context, (void)unused;
  gtk_main_quit();
}

static gboolean on_timeout(gpointer unused) {
  (void)unused;
  g_printerr("drag_source: no drag within the time limit\n");
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    g_printerr("usage: drag_source FILE...\n");
    return 2;
  }
  g_uris = g_new0(gchar*, argc);
  for (int i = 1; i < argc; ++i) {
    if (strstr(argv[i], "://")) {
      g_uris[i - 1] = g_strdup(argv[i]);
      continue;
    }
    gchar* absolute = g_canonicalize_filename(argv[i], NULL);
    g_uris[i - 1] = g_filename_to_uri(absolute, NULL, NULL);
    g_free(absolute);
    if (!g_uris[i - 1]) {
      g_printerr("drag_source: cannot make a URI of %s\n", argv[i]);
      return 2;
    }
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "yqtb drag source");
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* button = gtk_button_new_with_label("drag me");
  gtk_widget_set_size_request(button, 160, 60);
  gtk_container_add(GTK_CONTAINER(window), button);
  gtk_drag_source_set(button, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(button);
  g_signal_connect(button, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
  g_signal_connect(button, "drag-end", G_CALLBACK(on_drag_end), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_timeout_add_seconds(60, on_timeout, NULL);
  gtk_widget_show_all(window);
  gtk_main();
  g_strfreev(g_uris);
  return 0;
}
