/*
 * Tests what setup_app does on start: it creates the data folder's subfolders and launcher.json,
 * refuses a second process on the same folder, and stops on a blocking file, an unresolvable
 * folder, a damaged config or bad settings. The same file tests the parsers behind those settings:
 * the sign-in client id, the friends service address and the data folder location. Each test
 * builds a Harness whose resolver roots the data folder in its own temporary directory, so no run
 * touches the user's XDG folders. On success setup_app stores an AppState in the harness's
 * StateStore. A store has to be destroyed before another setup on the same folder can succeed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "lib/config_store.hpp"
#include "lib/service_contexts.hpp"
#include "lib/setup.hpp"
#include "platform/paths.hpp"
#include "shell/host.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// mkdtemp fills in the XXXXXX of the template in place, hence tmpl.data(). Removal uses the
// error_code overload, so a failed cleanup cannot throw from the destructor.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "orvane-setup-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Reads in binary so byte-for-byte comparisons of launcher.json are not changed by newline
// handling; a file that cannot be opened gives an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// data_dir is the folder setup_app is expected to choose. The resolver gives app_data_dir_from
// only the data root (<tmp>/data) and no home, and the identifier is appended to that root, which
// yields the path set above.
struct Harness {
  TempDir tmp;
  shell::StateStore store;
  shell::AppHandle handle;
  fs::path data_dir;
  Harness() {
    data_dir = tmp.path / "data" / "pl.merivold.orvane";
    handle.identifier = "pl.merivold.orvane";
    handle.state = &store;
    handle.resolve_app_data_dir = [root = tmp.path](std::string_view id) {
      return platform::app_data_dir_from((root / "data").c_str(), nullptr, id);
    };
  }
  // The default settings: an empty client id, meaning no sign-in, and an HTTPS friends address
  // that setup accepts.
  Status run(SetupSettings s = {"", "https://merivold.pl/api/friends"}) { return setup_app(handle, s); }
};

TEST(Setup, FirstStartCreatesFoldersAndLauncherJson) {
  Harness h;
  ASSERT_TRUE(h.run());
  for (const char* sub : {"minecraft", "instances", "backups", "logs"}) EXPECT_TRUE(fs::is_directory(h.data_dir / sub)) << sub;
  EXPECT_TRUE(fs::is_regular_file(h.data_dir / "launcher.json"));
  auto state = h.store.get<AppState>();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->paths.data_dir, h.data_dir);
  EXPECT_EQ(state->paths.config_file, h.data_dir / "launcher.json");
  EXPECT_EQ(state->paths.minecraft_dir, h.data_dir / "minecraft");
  EXPECT_EQ(state->paths.instances_dir, h.data_dir / "instances");
  EXPECT_EQ(state->paths.backups_dir, h.data_dir / "backups");
  EXPECT_EQ(state->paths.logs_dir, h.data_dir / "logs");
  EXPECT_FALSE(state->auth);
  ASSERT_TRUE(state->friends);
  EXPECT_EQ(state->friends->base_url, "https://merivold.pl/api/friends");
  EXPECT_FALSE(state->launch_in_progress.load());
  // The defaults: the built-in profile active, no accounts; the file holds the same record.
  const LauncherConfig defaults = default_launcher_config();
  // The config held in memory and the one read back from the file must both equal the defaults, so
  // setup wrote out exactly what it keeps.
  EXPECT_EQ(snapshot_config(*state), defaults);
  EXPECT_TRUE(snapshot_config(*state).accounts.empty());
  EXPECT_EQ(load_launcher_config(h.data_dir / "launcher.json").value(), defaults);
}

// Recursive, relative and sorted, so two listings are equal only if nothing was added or removed
// anywhere below dir, however deep.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Setup, SecondStartOnlyReadsLauncherJson) {
  Harness h;
  {
    // The first run ends before the second starts: its state store (and lock) goes with it.
    shell::StateStore first_store;
    shell::AppHandle first = h.handle;
    first.state = &first_store;
    ASSERT_TRUE(setup_app(first, {"", "https://merivold.pl/api/friends"}));
  }
  // Content, modification time and listing are taken after the first run, so the second run can be
  // shown to rewrite nothing and create nothing.
  auto before = read(h.data_dir / "launcher.json");
  auto mtime = fs::last_write_time(h.data_dir / "launcher.json");
  const auto files = listing(h.data_dir);
  ASSERT_TRUE(h.run());
  EXPECT_EQ(read(h.data_dir / "launcher.json"), before);
  EXPECT_EQ(fs::last_write_time(h.data_dir / "launcher.json"), mtime);
  EXPECT_EQ(listing(h.data_dir), files);  // nothing created beside it (no temporary or previous copy)
}

// Two launchers on one data folder would each save their own launcher.json over the other's.
TEST(Setup, ASecondProcessOnTheSameFolderStopsBeforeReadingAndWritesNothing) {
  Harness h;
  ASSERT_TRUE(h.run());
  const auto files = listing(h.data_dir);
  const auto before = read(h.data_dir / "launcher.json");
  const auto mtime = fs::last_write_time(h.data_dir / "launcher.json");
  {
    shell::StateStore second_store;
    // Copies the resolver and identifier but uses its own store, so the second setup aims at the
    // same folder while h's store is still alive.
    shell::AppHandle second = h.handle;
    second.state = &second_store;
    auto st = setup_app(second, {"", "https://merivold.pl/api/friends"});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "ORVANE CLIENT jest już uruchomiony dla katalogu " + h.data_dir.string() +
                                      " i nie odpowiada. Zamknij tamto okno i uruchom launcher ponownie.");
    EXPECT_FALSE(second_store.get<AppState>());
  }
  EXPECT_EQ(read(h.data_dir / "launcher.json"), before);
  EXPECT_EQ(fs::last_write_time(h.data_dir / "launcher.json"), mtime);
  EXPECT_EQ(listing(h.data_dir), files);
  // Another data folder is another launcher.
  Harness other;
  EXPECT_TRUE(other.run());
}

TEST(Setup, AFileNamedBackupsStopsTheStartAfterEarlierFolders) {
  Harness h;
  fs::create_directories(h.data_dir);
  // A regular file stands where the backups folder belongs. Folders are made in order, so
  // minecraft and instances exist, while logs and launcher.json are never reached.
  std::ofstream(h.data_dir / "backups") << "x";
  auto st = h.run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "Nie można utworzyć " + (h.data_dir / "backups").string());
  EXPECT_TRUE(st.error().cause);
  EXPECT_TRUE(fs::is_directory(h.data_dir / "minecraft"));
  EXPECT_TRUE(fs::is_directory(h.data_dir / "instances"));
  EXPECT_FALSE(fs::exists(h.data_dir / "logs"));
  EXPECT_FALSE(fs::exists(h.data_dir / "launcher.json"));
  EXPECT_FALSE(h.store.get<AppState>());
}

TEST(Setup, UnresolvableDataFolderFailsWithTheShellsError) {
  Harness h;
  // The resolver's own error is passed up unchanged as the setup failure.
  h.handle.resolve_app_data_dir = [](std::string_view) -> Result<fs::path> { return fail("no folder"); };
  auto st = h.run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "no folder");
}

TEST(Setup, DamagedLauncherJsonStopsTheStart) {
  Harness h;
  fs::create_directories(h.data_dir);
  // Text that cannot be parsed as JSON; the test asks only for some message and for no stored
  // state.
  std::ofstream(h.data_dir / "launcher.json") << "{ damaged";
  auto st = h.run();
  ASSERT_FALSE(st);
  EXPECT_FALSE(st.error().message.empty());
  EXPECT_FALSE(h.store.get<AppState>());
}

// Accepted forms are normalized to a lowercase, hyphenated GUID: upper case, braces, a urn:uuid:
// prefix, surrounding whitespace and the bare 32-digit form all give the same id. Blank settings
// mean no sign-in. A value one digit short, or text that is not hex, is refused.
TEST(Setup, ClientIdTable) {
  struct Case {
    const char* setting;
    bool ok;
    const char* client_id;  // null: no sign-in
  };
  const Case table[] = {
      {"", true, nullptr},
      {" \t\n", true, nullptr},
      {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", true, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},
      {"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}", true, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},
      {"urn:uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", true, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},
      {"  0f1e2d3c4b5a69788796a5b4c3d2e1f0 ", true, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},
      {"not-a-guid", false, nullptr},
      {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f", false, nullptr},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.setting);
    Harness h;
    auto st = h.run({c.setting, "https://merivold.pl/api/friends"});
    ASSERT_EQ(static_cast<bool>(st), c.ok);
    // A refused client id fails after launcher.json has been written but before any AppState is
    // stored.
    if (!c.ok) {
      EXPECT_EQ(st.error().message, "Nieprawidłowa konfiguracja logowania: client_id nie jest identyfikatorem GUID");
      EXPECT_TRUE(fs::is_regular_file(h.data_dir / "launcher.json"));  // written before the refusal
      EXPECT_FALSE(h.store.get<AppState>());
      continue;
    }
    auto state = h.store.get<AppState>();
    ASSERT_TRUE(state);
    if (!c.client_id) {
      EXPECT_FALSE(state->auth);
      continue;
    }
    ASSERT_TRUE(state->auth);
    EXPECT_EQ(state->auth->client_id, c.client_id);
    // The sign-in client's HTTP settings: 10 s to connect, 30 s per request, HTTPS only and no
    // redirects, with 300 s allowed for a pending login.
    EXPECT_EQ(state->auth->pending_login_ttl, std::chrono::seconds(300));
    const auto& http = state->auth->http;
    EXPECT_EQ(http.user_agent, "ORVANE-CLIENT/0.1.7");
    EXPECT_EQ(http.connect_timeout, std::chrono::seconds(10));
    EXPECT_EQ(http.request_timeout, std::chrono::seconds(30));
    EXPECT_TRUE(http.https_only);
    EXPECT_FALSE(http.follow_redirects);
  }
}

// Trailing slashes are stripped however many there are. A plain http scheme, an upper-case scheme,
// an empty string and a malformed https:/ prefix all give the same error, and setup_app passes
// that error up.
TEST(Setup, FriendsBaseAddressTable) {
  const std::pair<const char*, const char*> ok[] = {
      {"https://merivold.pl/api/friends", "https://merivold.pl/api/friends"},
      {"https://merivold.pl/api/friends/", "https://merivold.pl/api/friends"},
      {"https://merivold.pl/api/friends///", "https://merivold.pl/api/friends"},
  };
  for (const auto& [in, out] : ok) EXPECT_EQ(friends_base_url(in).value(), out) << in;
  for (const char* bad : {"http://merivold.pl/api/friends", "HTTPS://merivold.pl/api/friends", "", "https:/x"}) {
    auto r = friends_base_url(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "Adres usługi znajomych musi używać HTTPS");
  }
  Harness h;
  auto st = h.run({"", "http://merivold.pl/api/friends"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "Adres usługi znajomych musi używać HTTPS");
}

TEST(Setup, EachRunDrawsItsOwnSessionId) {
  auto a = build_friends_client("https://merivold.pl/api/friends");
  auto b = build_friends_client("https://merivold.pl/api/friends");
  ASSERT_TRUE(a && b);
  // Canonical version-4 form: the third group starts with 4 and the fourth group with 8, 9, a or
  // b.
  const std::regex canonical("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match((*a)->session_id, canonical)) << (*a)->session_id;
  EXPECT_NE((*a)->session_id, (*b)->session_id);
  // Unlike the sign-in client, the friends client uses shorter 5 s and 15 s timeouts and follows
  // up to 10 redirects.
  const auto& http = (*a)->http;
  EXPECT_EQ(http.user_agent, "ORVANE-CLIENT/0.1.7");
  EXPECT_EQ(http.connect_timeout, std::chrono::seconds(5));
  EXPECT_EQ(http.request_timeout, std::chrono::seconds(15));
  EXPECT_TRUE(http.https_only);
  EXPECT_TRUE(http.follow_redirects);
  EXPECT_EQ(http.max_redirects, 10);
}

// The XDG data home is used only when it is set, non-empty and absolute. Otherwise the folder is
// home/.local/share, and without an absolute home there is no folder at all.
TEST(DataFolder, XdgDataHomeElseHomeLocalShare) {
  EXPECT_EQ(platform::app_data_dir_from("/x/data", "/home/u", "pl.merivold.orvane").value(),
            fs::path("/x/data/pl.merivold.orvane"));
  EXPECT_EQ(platform::app_data_dir_from(nullptr, "/home/u", "id").value(), fs::path("/home/u/.local/share/id"));
  EXPECT_EQ(platform::app_data_dir_from("", "/home/u", "id").value(), fs::path("/home/u/.local/share/id"));
  EXPECT_EQ(platform::app_data_dir_from("relative/dir", "/home/u", "id").value(), fs::path("/home/u/.local/share/id"));
  EXPECT_FALSE(platform::app_data_dir_from(nullptr, nullptr, "id"));
  EXPECT_FALSE(platform::app_data_dir_from(nullptr, "relative", "id"));
  // An identifier names one folder right inside the base, never another place.
  for (const char* id : {"", ".", "..", "a/b", "/abs", "../x"})
    EXPECT_FALSE(platform::app_data_dir_from("/x/data", "/home/u", id)) << id;
}

}  // namespace
}  // namespace orvane
