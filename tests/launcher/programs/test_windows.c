/* Windows for the title tests: one mapped window with _NET_WM_PID, one mapped window known
 * only through X-Resource, one unmapped window with _NET_WM_PID. Prints their ids on one line,
 * then watches the folder given as its argument: "rename" makes it set its own titles again,
 * "exit" ends it. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return a;
}

static int exists(const char *dir, const char *name) {
  char path[4096];
  struct stat st;
  snprintf(path, sizeof path, "%s/%s", dir, name);
  return stat(path, &st) == 0;
}

static void own_titles(xcb_connection_t *c, xcb_window_t *w, int n, xcb_atom_t net_name, xcb_atom_t utf8) {
  const char *title = "Minecraft 1.12.2";
  for (int i = 0; i < n; ++i) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w[i], net_name, utf8, 8, (uint32_t)strlen(title), title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w[i], XCB_ATOM_WM_NAME, utf8, 8, (uint32_t)strlen(title), title);
  }
  xcb_flush(c);
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  xcb_connection_t *c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 3;
  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_atom_t wm_pid = atom(c, "_NET_WM_PID"), net_name = atom(c, "_NET_WM_NAME"), utf8 = atom(c, "UTF8_STRING");
  xcb_window_t w[3];
  uint32_t pid = (uint32_t)getpid();
  for (int i = 0; i < 3; ++i) {
    w[i] = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w[i], screen->root, 10 * i, 10 * i, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, NULL);
    if (i != 1) xcb_change_property(c, XCB_PROP_MODE_REPLACE, w[i], wm_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (i != 2) xcb_map_window(c, w[i]);
  }
  own_titles(c, w, 3, net_name, utf8);
  printf("%u %u %u\n", w[0], w[1], w[2]);
  fflush(stdout);
  int renamed = 0;
  while (!exists(argv[1], "exit")) {
    if (!renamed && exists(argv[1], "rename")) {
      own_titles(c, w, 3, net_name, utf8);
      renamed = 1;
    }
    usleep(20000);
  }
  xcb_disconnect(c);
  return 0;
}
