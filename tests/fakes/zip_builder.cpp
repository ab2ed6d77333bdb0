#include "fakes/zip_builder.hpp"

#include <stdexcept>

namespace orvane::fakes {

std::string make_zip(const std::vector<ZipEntry>&) { throw std::runtime_error("make_zip: not implemented yet"); }
void write_zip(const std::filesystem::path&, const std::vector<ZipEntry>&) {
  throw std::runtime_error("write_zip: not implemented yet");
}

}  // namespace orvane::fakes
