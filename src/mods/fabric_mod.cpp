/*
 * Reads a mod jar's fabric.mod.json: it opens the archive, finds the entry and reads at most
 * kFabricModJsonCap bytes. The text is then loosened the way the loader reads it and parsed
 * strictly. Only id is required; name falls back to id, and version and depends.minecraft are kept
 * when present.
 */
#include "mods/fabric_mod.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/zip.hpp"

namespace orvane::mods {

namespace {

// The loader's reader takes a leading byte-order mark and raw control characters inside
// strings; comments, trailing commas and everything else stay refused by the strict parser.
std::string as_loader_reads(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string out;
  out.reserve(bytes.size());
  bool in_string = false, escaped = false;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (in_string && !escaped && c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
      continue;
    }
    out += ch;
    // Only string start, escape and end are tracked; a quote that follows a backslash does not
    // close the string.
    if (!in_string) {
      in_string = c == '"';
    } else if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      in_string = false;
    }
  }
  return out;
}

}  // namespace

Result<FabricModInfo> read_fabric_mod_json(const std::filesystem::path& jar) {
  // Opened only to report the system's reason on failure; the descriptor is closed at once and the
  // ZIP reader opens the path itself.
  int fd = ::open(jar.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("Nie można otworzyć {}: {}", jar.string(), std::strerror(errno)));
  ::close(fd);
  auto archive = zip::open(jar);
  if (!archive) return fail(std::string(kNotAJar), archive.error());
  auto index = zip::find(*archive, "fabric.mod.json");
  if (!index) return fail(std::string(kNoFabricModJson));
  auto bytes = zip::read_prefix(*archive, *index, kFabricModJsonCap);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto doc = json::parse(as_loader_reads(*bytes));
  if (!doc) return fail("nieprawidłowy fabric.mod.json", doc.error());

  const json::Value* id = doc->type == json::Type::Object ? doc->find("id") : nullptr;
  if (id == nullptr || id->type != json::Type::String || text::trim_view(id->text).empty()) {
    return fail("fabric.mod.json nie zawiera id");
  }
  FabricModInfo info;
  info.id = id->text;
  const json::Value* name = doc->find("name");
  info.name = name != nullptr && name->type == json::Type::String ? name->text : info.id;
  if (const json::Value* v = doc->find("version"); v != nullptr && v->type == json::Type::String) info.version = v->text;
  if (const json::Value* d = doc->find("depends"); d != nullptr && d->type == json::Type::Object) {
    if (const json::Value* mc = d->find("minecraft"); mc != nullptr) info.minecraft_dependency = *mc;
  }
  return info;
}

// Compares message text, so it depends on read_fabric_mod_json passing these two constants
// unchanged.
bool lacks_fabric_mod_json(const Error& e) { return e.message == kNotAJar || e.message == kNoFabricModJson; }

}  // namespace orvane::mods
