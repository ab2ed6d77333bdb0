/* The start-up benchmark's reference: a bare WebKitGTK 4.1 window that loads a trivial local page.
 * The page posts one script message as soon as it runs; the answer to it is this program's "first
 * answer"; it and the stages before it print "orvane-startup <stage> <CLOCK_MONOTONIC ns>" on
 * stderr, as the launcher does with ORVANE_STARTUP_TRACE=1.
 * Usage: bare-window file:///path/page.html */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <time.h>

static long long now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void stage(const char *name) {
  fprintf(stderr, "orvane-startup %s %lld\n", name, now_ns());
  fflush(stderr);
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_COMMITTED) stage("page-committed");
  if (event == WEBKIT_LOAD_FINISHED) stage("page-loaded");
}

static gboolean on_message(WebKitUserContentManager *m, JSCValue *message, WebKitScriptMessageReply *reply,
                           gpointer data) {
  (void)m;
  (void)data;
  JSCValue *answer = jsc_value_new_string(jsc_value_get_context(message), "1{}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  stage("bare-answered");
  return TRUE;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PAGE-URI\n", argv[0]);
    return 2;
  }
  stage("main");
  gtk_init(NULL, NULL);
  stage("display");
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", NULL);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), NULL);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  stage("web-view");
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 980, 640);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  stage("window");
  gtk_main();
  return 0;
}
