/*
 * Joins the outer message and each cause's message in turn with ": ".
 */
#include "core/result.hpp"

namespace orvane {

std::string Error::chain_text() const {
  std::string out = message;
  for (const Error* c = cause.get(); c != nullptr; c = c->cause.get()) {
    out += ": ";
    out += c->message;
  }
  return out;
}

}  // namespace orvane
