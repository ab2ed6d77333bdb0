/*
 * Builds the Java command line that starts an installed version. A classpath is gathered first
 * from the libraries whose rules allow this platform, plus the client jar, with repeats dropped.
 * Its joined text then goes into the placeholder context, so it must be complete before any
 * argument is expanded. JVM arguments come next, then the main class, then the game arguments from
 * either the old single string or the ruled list. Options such as resolution, demo, server and the
 * multiplayer and chat switches are appended last.
 */
#include "kestrun/launch_command.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "kestrun/maven.hpp"
#include "kestrun/paths.hpp"
#include "kestrun/rules.hpp"

namespace kestrun {

namespace fs = std::filesystem;

namespace {

// A document's text that names a classpath entry must not hold the classpath separator,
// which would split it into entries the document chose ("x.jar:/tmp/evil.jar").
Status refuse_separator(const fs::path& base, std::string_view text, const Platform& platform) {
  // Text without the separator passes with an empty Status. Otherwise the failure names the base
  // directory and the offending text as a path.
  if (text.find(platform.classpath_separator) == std::string_view::npos) return {};
  return fail(KestrunError::UnsafePath{base, fs::path(std::string(text))});
}

// Ordered classpath without repeats; paths count as equal when their parts are.
class Classpath {
 public:
  // Two texts count as the same entry when path_parts gives the same parts and both do or both
  // don't start with a slash of either kind. For example, parts lib and x.jar give the key
  // "lib/x.jar/", and a leading slash makes it "/lib/x.jar/".
  void add(const fs::path& path) {
    std::string text = path_text(path);
    std::string key = (!text.empty() && (text[0] == '/' || text[0] == '\\')) ? "/" : "";
    for (std::string_view part : path_parts(text)) {
      key += part;
      key += '/';
    }
    // Only the first spelling of a key is kept, in the order it was first added. The stored entry
    // is the path text, not the key.
    if (seen_.insert(key).second) entries_.push_back(std::move(text));
  }
  // Puts the separator only between entries, so an empty classpath gives an empty string.
  std::string joined(std::string_view separator) const {
    std::string out;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (i > 0) out += separator;
      out += entries_[i];
    }
    return out;
  }

 private:
  std::vector<std::string> entries_;
  std::set<std::string> seen_;
};

// Plain strings are always kept. A Ruled entry is dropped whole when its rules refuse the flags
// and platform, and otherwise gives one string or each string of its list. Every kept string has
// its placeholders filled from ctx.
void expand(const std::vector<ArgumentValue>& entries, const FeatureFlags& flags, const PlaceholderContext& ctx,
            const Platform& platform, std::vector<std::string>& out) {
  for (const ArgumentValue& entry : entries) {
    if (const auto* text = std::get_if<std::string>(&entry)) {
      out.push_back(substitute_placeholders(*text, ctx));
      continue;
    }
    const Ruled& ruled = std::get<Ruled>(entry);
    if (!rules_allow(ruled.rules, flags, platform)) continue;
    if (const auto* one = std::get_if<std::string>(&ruled.value)) {
      out.push_back(substitute_placeholders(*one, ctx));
    } else {
      for (const std::string& each : std::get<std::vector<std::string>>(ruled.value)) {
        out.push_back(substitute_placeholders(each, ctx));
      }
    }
  }
}

bool contains(const std::vector<std::string>& args, std::string_view what) {
  return std::find(args.begin(), args.end(), what) != args.end();
}

}  // namespace

Result<LaunchCommand> build_launch_command(const fs::path& root, const VersionJson& version, LaunchOptions options,
                                           const Platform& platform) {
  // A version without id or mainClass can't be launched, so it fails before any path is built.
  if (!version.id) return fail(KestrunError::MissingField{"version json", "id"});
  const std::string& id = *version.id;
  if (!version.main_class) return fail(KestrunError::MissingField{id, "mainClass"});
  const std::string& main_class = *version.main_class;

  // The version directory comes from join_inside under root/versions. An id it refuses fails the
  // whole build.
  auto version_dir_inside = join_inside(root / "versions", id);
  if (!version_dir_inside) return fail(std::move(version_dir_inside.error()));
  const fs::path& version_dir = *version_dir_inside;
  fs::path game_dir = options.game_directory ? *options.game_directory : version_dir;
  fs::path natives_dir = options.natives_directory ? *options.natives_directory : version_dir / "natives";

  Classpath classpath;
  // Library rules are checked with no features set, unlike the arguments below, which see the demo
  // and resolution flags.
  const FeatureFlags no_features{};
  for (const Library& lib : version.libraries) {
    if (!rules_allow(lib.rules, no_features, platform)) continue;
    std::string relative;
    // A library uses its artifact path when it has one, and otherwise its Maven coordinate. A
    // library with natives but no artifact adds nothing to the classpath.
    if (lib.downloads && lib.downloads->artifact) {
      relative = lib.downloads->artifact->path;
    } else if (!lib.natives) {
      auto coordinate = parse_maven_coordinate(lib.name);
      if (!coordinate) return fail(std::move(coordinate.error()));
      relative = maven_repository_url_path(*coordinate);
    } else {
      continue;
    }
    // The separator check comes before the join, so a path that would split into several entries
    // is refused even if it stays under libraries.
    if (auto one = refuse_separator(root / "libraries", relative, platform); !one) return fail(std::move(one.error()));
    auto entry = join_inside(root / "libraries", relative);
    if (!entry) return fail(std::move(entry.error()));
    classpath.add(*entry);
  }
  // For these two bootstrap main classes no client jar is put on the classpath. Every other
  // version adds the jar named by its jar field, or by its id when that field is absent.
  if (main_class != "cpw.mods.bootstraplauncher.BootstrapLauncher" &&
      main_class != "net.minecraftforge.bootstrap.ForgeBootstrap") {
    const std::string& jar = version.jar ? *version.jar : id;
    if (auto one = refuse_separator(root / "versions", jar, platform); !one) return fail(std::move(one.error()));
    auto client = version_file_path(root, jar, ".jar");
    if (!client) return fail(std::move(client.error()));
    classpath.add(*client);
  }
  const std::string classpath_text = classpath.joined(platform.classpath_separator);

  FeatureFlags flags{};
  flags.is_demo_user = options.demo;
  flags.has_custom_resolution = options.resolution.has_value();
  std::map<std::string, std::string> extra;
  // The resolution values are given as extra placeholders, beside the flag that lets ruled
  // arguments ask for a custom resolution.
  if (options.resolution) {
    extra["${resolution_width}"] = std::to_string(options.resolution->width);
    extra["${resolution_height}"] = std::to_string(options.resolution->height);
  }
  const PlaceholderContext ctx{
      .root = root,
      .natives_directory = natives_dir,
      .game_directory = game_dir,
      .version = version,
      .account = options.account,
      .classpath = classpath_text,
      .launcher_name = options.launcher_name,
      .launcher_version = options.launcher_version,
      .version_type = version.type ? *version.type : "release",
      .assets_index_name = version.assets ? *version.assets : id,
      .extra = std::move(extra),
      .platform = platform,
  };

  std::vector<std::string> args;
  expand(version.arguments.jvm, flags, ctx, platform, args);
  // When the JVM list gives no argument, because it is absent or all of it is ruled out, a
  // fallback sets the library path to the natives directory and passes the classpath with -cp.
  if (args.empty()) {
    args.push_back("-Djava.library.path=" + path_text(natives_dir));
    args.push_back("-cp");
    args.push_back(classpath_text);
  }
  args.push_back(main_class);
  // The old single-string form takes precedence over the game list. It is split at each single
  // space, so "a  b" gives "a", an empty argument, then "b".
  if (version.minecraft_arguments) {
    std::string_view text = *version.minecraft_arguments;
    std::size_t start = 0;
    for (;;) {
      std::size_t space = text.find(' ', start);
      args.push_back(substitute_placeholders(text.substr(start, space - start), ctx));
      if (space == std::string_view::npos) break;
      start = space + 1;
    }
  } else {
    expand(version.arguments.game, flags, ctx, platform, args);
  }
  // Width and height are added only if the game arguments haven't already passed these flags, so a
  // ruled custom-resolution argument isn't doubled.
  if (options.resolution) {
    if (!contains(args, "--width")) {
      args.push_back("--width");
      args.push_back(std::to_string(options.resolution->width));
    }
    if (!contains(args, "--height")) {
      args.push_back("--height");
      args.push_back(std::to_string(options.resolution->height));
    }
  }
  if (options.demo) args.push_back("--demo");
  if (options.server) {
    args.push_back("--server");
    args.push_back(options.server->host);
    if (options.server->port) {
      args.push_back("--port");
      args.push_back(std::to_string(*options.server->port));
    }
  }
  if (options.disable_multiplayer) args.push_back("--disableMultiplayer");
  if (options.disable_chat) args.push_back("--disableChat");

  // Java defaults to the bare name "java", not looked up here. The game runs in the game
  // directory, which is the version directory unless an option sets it.
  return LaunchCommand{
      .java = options.java_path ? *options.java_path : fs::path("java"),
      .arguments = std::move(args),
      .working_directory = std::move(game_dir),
      .environment = {},
  };
}

}  // namespace kestrun
