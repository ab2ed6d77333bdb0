// The game's windows on X11 through xcb. X headers stay in this file.

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/game_windows.hpp"

namespace orvane::platform {

namespace {

// Owns one xcb reply, which xcb allocates with malloc, so std::free releases it. A failed request
// leaves it null, and its error is discarded through the nullptr argument.
template <class T>
struct Reply {
  T* value = nullptr;
  explicit Reply(T* v) : value(v) {}
  ~Reply() { std::free(value); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return value; }
  explicit operator bool() const { return value != nullptr; }
};

class X11GameWindows final : public GameWindows {
 public:
  // Each atom costs a round trip, so the four are interned once. One that cannot be interned stays
  // XCB_ATOM_NONE.
  X11GameWindows(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {
    client_list_ = atom("_NET_CLIENT_LIST");
    wm_pid_ = atom("_NET_WM_PID");
    net_wm_name_ = atom("_NET_WM_NAME");
    utf8_ = atom("UTF8_STRING");
  }
  // Owns the connection handed over by connect_game_windows.
  ~X11GameWindows() override { xcb_disconnect(c_); }

  // Renames every viewable top-level window owned by pid, setting both _NET_WM_NAME and the ICCCM
  // WM_NAME to the title's UTF-8 bytes. It answers how many were renamed, and unmapped windows are
  // skipped.
  int retitle(pid_t pid, std::string_view title) override {
    int renamed = 0;
    for (xcb_window_t w : top_level_windows()) {
      if (owner_pid(w) != std::optional<std::uint32_t>(static_cast<std::uint32_t>(pid))) continue;
      Reply<xcb_get_window_attributes_reply_t> attrs(
          xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
      if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      const auto len = static_cast<std::uint32_t>(title.size());
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, net_wm_name_, utf8_, 8, len, title.data());
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, utf8_, 8, len, title.data());
      ++renamed;
    }
    // The property changes are only buffered until this flush, and their errors are never checked.
    xcb_flush(c_);
    return renamed;
  }

 private:
  xcb_atom_t atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // The window manager's client list; without one, the root's children.
  std::vector<xcb_window_t> top_level_windows() {
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, client_list_, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr));
    if (list && list->format == 32 && xcb_get_property_value_length(list.value) > 0) {
      auto* ids = static_cast<xcb_window_t*>(xcb_get_property_value(list.value));
      return {ids, ids + xcb_get_property_value_length(list.value) / 4};
    }
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    if (!tree) return {};
    xcb_window_t* children = xcb_query_tree_children(tree.value);
    return {children, children + xcb_query_tree_children_length(tree.value)};
  }

  // _NET_WM_PID, else the pid of the client that made the window, as the X server knows it.
  std::optional<std::uint32_t> owner_pid(xcb_window_t w) {
    Reply<xcb_get_property_reply_t> prop(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, wm_pid_, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (prop && prop->format == 32 && xcb_get_property_value_length(prop.value) >= 4)
      return *static_cast<std::uint32_t*>(xcb_get_property_value(prop.value));
    // The X-Resource query answers only for local clients. A remote client, or a server without
    // the extension, yields no pid.
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> ids(
        xcb_res_query_client_ids_reply(c_, xcb_res_query_client_ids(c_, 1, &spec), nullptr));
    if (!ids) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.value); it.rem > 0; xcb_res_client_id_value_next(&it)) {
      // Only ids carrying the pid part with at least one value count, and the first such value is
      // the answer.
      if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
      if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
      return *xcb_res_client_id_value_value(it.data);
    }
    return std::nullopt;
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_atom_t client_list_ = XCB_ATOM_NONE;
  xcb_atom_t wm_pid_ = XCB_ATOM_NONE;
  xcb_atom_t net_wm_name_ = XCB_ATOM_NONE;
  xcb_atom_t utf8_ = XCB_ATOM_NONE;
};

}  // namespace

std::unique_ptr<GameWindows> connect_game_windows() {
  const char* display = std::getenv("DISPLAY");
  // With no DISPLAY there is no X server to reach, so no window control is offered.
  if (display == nullptr || display[0] == '\0') return nullptr;
  int screen_number = 0;
  // xcb_connect writes the screen number named in DISPLAY, such as 1 for ":0.1". It returns a
  // connection object even on failure, and that object must still be disconnected.
  xcb_connection_t* c = xcb_connect(display, &screen_number);
  if (c == nullptr || xcb_connection_has_error(c) != 0) {
    if (c != nullptr) xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Steps to that screen's root. A screen number past the last screen answers nullptr.
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(c);
    return nullptr;
  }
  return std::make_unique<X11GameWindows>(c, it.data->root);
}

}  // namespace orvane::platform
