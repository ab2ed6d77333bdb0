/*
 * Turns an installed profile, the settings and a Minecraft session into a running Java process.
 * prepare_launch checks the profile, makes the game folder, picks the version id, ensures Java and
 * loads the version JSON, then has the kestrun library build the command. The other helpers adjust
 * that command, and apply_legacy_optifine rewrites the classpath and main class for
 * OptiFine-import profiles. The launcher's JVM options go between the Java path and the library's
 * arguments, and every argv string that can hold the token is wiped once the child is spawned.
 */
#include "launcher/launch_prep.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/text.hpp"
#include "kestrun/launch_options.hpp"
#include "kestrun/paths.hpp"
#include "kestrun/version_loader.hpp"
#include "launcher/game_exit.hpp"
#include "launcher/install.hpp"
#include "launcher/java_runtime.hpp"
#include "launcher/jvm_arguments.hpp"
#include "launcher/launchwrapper.hpp"
#include "mods/optifine_import.hpp"
#include "launcher/tree_lock.hpp"

namespace orvane::launcher {

namespace fs = std::filesystem;

namespace {

// The comparison is chosen by the separator alone: ";" selects ASCII case-insensitive matching,
// and any other separator selects an exact byte match.
bool same_piece(std::string_view a, std::string_view b, const kestrun::Platform& platform) {
  // Windows file names ignore letter case; Linux ones do not.
  return platform.classpath_separator == ";" ? text::iequals_ascii(a, b) : a == b;
}

}  // namespace

std::string game_window_title(std::string_view minecraft_version) {
  return fmt::format("ORVANE Client {} (v{}-{})", minecraft_version, "0.1.7", "1");
}

Result<std::string> choose_launch_version_id(const fs::path& minecraft_dir, const GameProfile& profile) {
  // A recorded id wins unless it is only white space, in which case the choice falls through to
  // the loader rules below.
  if (profile.installed_version_id && !text::trim(*profile.installed_version_id).empty())
    return *profile.installed_version_id;
  // Only Fabric needs a folder scan; any other loader launches under the plain Minecraft version.
  if (profile.loader != ProfileLoader::Fabric) return profile.minecraft_version;
  const fs::path versions = minecraft_dir / "versions";
  std::error_code ec;
  fs::directory_iterator it(versions, ec);
  if (ec) return fail(fmt::format("Nie można odczytać {}", versions.string()), Error(fmt::format("{}: {}", versions.string(), ec.message())));
  const std::string suffix = "-" + profile.minecraft_version;
  std::vector<std::string> kept;
  // An error while advancing ends the scan quietly and keeps the names found so far; only a
  // failure to open the folder is reported.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (!text::is_valid_utf8(name)) continue;
    // A kept name starts with "fabric-loader-" (14 bytes) and ends with "-<minecraft version>", so
    // for 1.20.1 "fabric-loader-0.16.0-1.20.1" is kept and "fabric-loader-0.16.0-1.20" is not.
    if (name.size() >= 14 && name.starts_with("fabric-loader-") && name.ends_with(suffix)) kept.push_back(name);
  }
  if (kept.empty()) return fail(fmt::format("Profil {} nie został jeszcze zainstalowany", profile.name));
  // The largest name in plain byte order wins: between "fabric-loader-0.15.9-1.20.1" and
  // "fabric-loader-0.15.11-1.20.1" it picks the first, because '9' sorts after '1'.
  return *std::max_element(kept.begin(), kept.end());
}

Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> parse_resolution(std::string_view text) {
  if (text == "auto") return std::optional<std::pair<std::uint32_t, std::uint32_t>>{};
  // Splits at the first 'x', so "1920x1080" gives 1920 and 1080; a second 'x' stays in the height
  // text and goes to parse_u32 with it.
  const auto x = text.find('x');
  if (x == std::string_view::npos) return fail("Rozdzielczość musi mieć format szerokośćxwysokość");
  const auto width = text::parse_u32(text.substr(0, x));
  if (!width) return fail("Nieprawidłowa szerokość okna");
  const auto height = text::parse_u32(text.substr(x + 1));
  if (!height) return fail("Nieprawidłowa wysokość okna");
  // Both bounds are inclusive, so 640x360 and 7680x4320 pass while 639x360 fails.
  if (*width < 640 || *width > 7680 || *height < 360 || *height > 4320)
    return fail("Rozdzielczość okna jest poza bezpiecznym zakresem");
  return std::optional(std::pair{*width, *height});
}

Status apply_legacy_optifine(kestrun::LaunchCommand& command, const fs::path& installer, const fs::path& launchwrapper,
                             const std::string& main_class, const kestrun::Platform& platform) {
  auto& args = command.arguments;
  // Accepts any of the three spellings of the classpath flag and edits the value that follows the
  // first one found.
  auto cp = std::find_if(args.begin(), args.end(),
                         [](const std::string& a) { return a == "-cp" || a == "-classpath" || a == "--class-path"; });
  if (cp == args.end()) return fail("Profil legacy nie zawiera classpath wymaganego przez OptiFine");
  if (cp + 1 == args.end()) return fail("Profil legacy ma uszkodzony argument classpath");
  std::string& value = *(cp + 1);
  const std::string& sep = platform.classpath_separator;
  for (const fs::path& p : {installer, launchwrapper}) {
    const std::string piece_text = kestrun::path_text(p);
    bool present = false;
    // Walks the pieces between separators: with "a.jar:b.jar" and ":" it looks at "a.jar" and then
    // "b.jar". The `<=` lets an empty piece after a final separator be checked too, and the loop
    // stops once start passes the end.
    for (std::size_t start = 0; start <= value.size();) {
      const std::size_t end = std::min(value.find(sep, start), value.size());
      present = present || same_piece(std::string_view(value).substr(start, end - start), piece_text, platform);
      start = end + sep.size();
    }
    // Each jar is appended at most once, installer first and LaunchWrapper second, so a second
    // call leaves the classpath unchanged.
    if (!present) value += sep + piece_text;
  }
  // Only the first argument equal to the main class is replaced, so LaunchWrapper starts and
  // receives the remaining arguments.
  auto main = std::find(args.begin(), args.end(), main_class);
  if (main == args.end()) return fail(fmt::format("Nie znaleziono głównej klasy profilu legacy: {}", main_class));
  *main = "net.minecraft.launchwrapper.Launch";
  // Looks for the flag and its value as an adjacent pair; the tweaker is added only when that pair
  // is absent, so repeated calls add it once.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--tweakClass" && args[i + 1] == "optifine.OptiFineTweaker") return {};
  args.push_back("--tweakClass");
  args.push_back("optifine.OptiFineTweaker");
  return {};
}

Result<std::shared_ptr<StartedGame>> prepare_launch(const LauncherPaths& paths, const GameProfile& profile,
                                                    const LauncherSettings& settings, const LaunchSession& session) {
  // Each check returns its error before anything is spawned, so a failing step leaves no process
  // behind.
  if (auto supported = check_profile_support(profile); !supported) return std::unexpected(supported.error());
  auto game_dir = create_game_layout(paths.instances_dir, profile.id);
  if (!game_dir) return std::unexpected(game_dir.error());
  auto version_id = choose_launch_version_id(paths.minecraft_dir, profile);
  if (!version_id) return std::unexpected(version_id.error());
  // The tree lock lives only inside the lambda. It is held while the Java runtime is ensured and
  // is released before the version JSON is read.
  Result<fs::path> java = [&] {
    auto tree = lock_game_tree();
    return ensure_java_runtime(paths, profile, settings);
  }();
  if (!java) return std::unexpected(java.error());
  auto version = kestrun::load_version_json(paths.minecraft_dir, *version_id);
  if (!version) return fail(fmt::format("Nie można odczytać profilu gry {}", *version_id), version.error().to_error());
  auto resolution = parse_resolution(settings.resolution);
  if (!resolution) return std::unexpected(resolution.error());
  // A blank name, uuid or token ends the launch here, before the token is revealed into the launch
  // options.
  if (text::trim(session.username).empty() || text::trim(session.uuid).empty() || text::trim(session.access_token.view()).empty())
    return fail("Konto Microsoft nie ma kompletnej sesji Minecraft");

  kestrun::LaunchOptions options = kestrun::default_launch_options();
  options.launcher_name = "ORVANE Client";
  options.launcher_version = "0.1.7";
  // reveal() puts the token as plain text into the options; it is overwritten right after the
  // command is built, whether or not building worked.
  options.account.value = kestrun::LaunchAccount::Authenticated{session.username, session.uuid, session.access_token.reveal()};
  options.java_path = *java;
  options.game_directory = *game_dir;
  if (*resolution) options.resolution = kestrun::LaunchOptions::Resolution{(*resolution)->first, (*resolution)->second};
  auto built = kestrun::build_launch_command(paths.minecraft_dir, *version, options);
  wipe_string(std::get<kestrun::LaunchAccount::Authenticated>(options.account.value).access_token);
  if (!built) return fail("Nie udało się przygotować polecenia uruchomienia Minecraft", built.error().to_error());
  kestrun::LaunchCommand command = std::move(*built);

  // For OptiFine-import profiles the installer is checked first, then LaunchWrapper is made
  // present under the tree lock, and then the built command is rewritten using the host platform's
  // default separator.
  if (profile.performance_pack == PerformancePack::OptiFineImport) {
    auto installer = mods::validate_optifine_import(paths.instances_dir, profile);
    if (!installer) return std::unexpected(installer.error());
    Result<fs::path> launchwrapper = [&] {
      auto tree = lock_game_tree();
      return ensure_launchwrapper(paths.minecraft_dir);
    }();
    if (!launchwrapper) return std::unexpected(launchwrapper.error());
    if (!version->main_class) return fail("Profil legacy nie zawiera głównej klasy Minecraft");
    if (auto edited = apply_legacy_optifine(command, *installer, *launchwrapper, *version->main_class); !edited)
      return std::unexpected(edited.error());
  }
  // The flag is added only if the library's arguments do not already contain it.
  if (settings.fullscreen && std::find(command.arguments.begin(), command.arguments.end(), "--fullscreen") == command.arguments.end())
    command.arguments.push_back("--fullscreen");

  auto jvm = build_jvm_arguments(profile, settings);
  if (!jvm) return std::unexpected(jvm.error());

  std::error_code ec;
  // The working directory is created before spawning because the child is started in it.
  fs::create_directories(command.working_directory, ec);
  if (ec) return fail(fmt::format("{}: {}", command.working_directory.string(), ec.message()));

  // The command line carries the access token (the game takes it no other way): it is never
  // logged or put into an error.
  process::Spec spec;
  // Final order: the Java executable, then the launcher's JVM options, then the library's
  // arguments, which include the classpath and main class.
  spec.argv.reserve(1 + jvm->size() + command.arguments.size());
  spec.argv.push_back(command.java.native());
  spec.argv.insert(spec.argv.end(), jvm->begin(), jvm->end());
  spec.argv.insert(spec.argv.end(), command.arguments.begin(), command.arguments.end());
  spec.working_dir = command.working_directory;
  spec.env = command.environment;
  spec.in = process::Stream::inherit;
  spec.out = process::Stream::inherit;
  spec.err = process::Stream::inherit;
  auto child = process::spawn(spec);
  // Both copies of the arguments are wiped whether or not spawn worked; the error message uses
  // only the Java path.
  for (auto& a : spec.argv) wipe_string(a);
  for (auto& a : command.arguments) wipe_string(a);
  if (!child) return fail(fmt::format("Nie udało się uruchomić Javy z {}", command.java.string()), child.error());

  auto game = std::make_shared<StartedGame>(StartedGame{std::move(*child), game_window_title(profile.minecraft_version)});
  // The detached thread gets a duplicated pidfd, the pid and its own copy of the title, so it does
  // not rely on the StartedGame that the caller owns.
  const int pidfd = game->process.dup_pidfd();
  const pid_t pid = game->process.pid();
  std::thread([title = game->title, pid, pidfd] { rename_game_windows(title, pid, pidfd); }).detach();
  return game;
}

}  // namespace orvane::launcher
