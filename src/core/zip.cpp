#include "core/zip.hpp"

namespace orvane::zip {

struct Archive::Impl {};

Archive::Archive() = default;
Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Result<Archive> open(const std::filesystem::path&) { return fail("zip: not implemented yet"); }
Result<Archive> open_bytes(std::string_view) { return fail("zip: not implemented yet"); }
std::size_t count(const Archive&) { return 0; }
Result<std::string> name(const Archive&, std::size_t) { return fail("zip: not implemented yet"); }
Result<EntryInfo> info(const Archive&, std::size_t) { return fail("zip: not implemented yet"); }
bool is_dir(const Archive&, std::size_t) { return false; }
std::optional<std::size_t> find(const Archive&, std::string_view) { return std::nullopt; }
Result<std::string> read(const Archive&, std::size_t, std::uint64_t) { return fail("zip: not implemented yet"); }
Result<std::string> read(const Archive&, std::string_view, std::uint64_t) { return fail("zip: not implemented yet"); }

}  // namespace orvane::zip
