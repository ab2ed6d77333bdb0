/*
 * Keeps the LaunchWrapper jar present in a game tree. ensure_launchwrapper returns the path at
 * once when the file on disk has the expected size and SHA-1. Otherwise it creates the folders and
 * fetches the jar through download_checked, using the texts below for each failure.
 */
#include "launcher/launchwrapper.hpp"

#include <system_error>

#include <fmt/format.h>

#include "core/http.hpp"
#include "launcher/checked_download.hpp"

namespace orvane::launcher {

namespace fs = std::filesystem;

fs::path launchwrapper_path(const fs::path& root) {
  return root / "libraries" / "net" / "minecraft" / "launchwrapper" / "1.12" / "launchwrapper-1.12.jar";
}

Result<fs::path> ensure_launchwrapper(const fs::path& root) {
  return ensure_launchwrapper(root, kLaunchWrapperSha1, kLaunchWrapperSize);
}

Result<fs::path> ensure_launchwrapper(const fs::path& root, std::string_view sha1, std::uint64_t size) {
  const fs::path target = launchwrapper_path(root);
  // A matching file returns without any network use; an error while checking is passed on rather
  // than treated as a mismatch.
  auto intact = file_matches(target, size, std::string(sha1));
  if (!intact) return std::unexpected(intact.error());
  if (*intact) return target;

  if (!target.has_parent_path()) return fail("Nieprawidłowa ścieżka biblioteki LaunchWrapper");
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(fmt::format("{}: {}", target.parent_path().string(), ec.message()));

  static const CheckedDownloadTexts texts{
      .no_answer = "Oficjalny serwer bibliotek Minecraft nie odpowiada",
      .rejected = "Serwer Minecraft odrzucił pobieranie LaunchWrapper",
      .wrong_length = "Serwer podał nieprawidłowy rozmiar LaunchWrapper",
      .too_large = "Pobrany LaunchWrapper ma nieprawidłowy rozmiar",
      .mismatch = "Suma kontrolna LaunchWrapper nie zgadza się z oficjalnym manifestem",
      .replace_failed = "Nie można zastąpić uszkodzonego pliku {}",
      .publish_failed = "Nie można opublikować {}",
  };
  http::Session session(http::HttpClient::launchwrapper());
  // The URL is always the official one, even when another digest and size are given; the file is
  // published with mode 0644.
  CheckedDownload file{std::string(kLaunchWrapperUrl), target, size, std::string(sha1), 0644};
  if (auto fetched = download_checked(session, file, texts); !fetched) return std::unexpected(fetched.error());
  return target;
}

}  // namespace orvane::launcher
