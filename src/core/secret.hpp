#pragma once
// A text that holds a secret (token, ticket, verifier). Its whole buffer is zero-filled when it
// is released or reassigned, so a token does not linger in freed memory. It has no stream
// operator and no formatter on purpose: a secret is never logged or put into an error.

#include <openssl/crypto.h>

#include <string>
#include <string_view>
#include <utility>

namespace orvane {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  explicit SecretText(std::string_view text) : text_(text) {}
  SecretText(const SecretText& other) : text_(other.text_) {}
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  SecretText& operator=(const SecretText& other) {
    if (this != &other) {
      wipe();
      text_ = other.text_;
    }
    return *this;
  }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      wipe();
      text_ = std::move(other.text_);
      other.wipe();
    }
    return *this;
  }
  ~SecretText() { wipe(); }

  const std::string& reveal() const { return text_; }
  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }
  bool operator==(const SecretText& other) const { return text_ == other.text_; }

  // Zero-fills the whole capacity (a short string's inline buffer included), then empties it.
  void wipe() noexcept {
    if (text_.capacity() > 0) OPENSSL_cleanse(text_.data(), text_.capacity());
    text_.clear();
  }

 private:
  std::string text_;
};

// Zero-fills a plain string's whole capacity and empties it (for buffers that held a secret).
inline void wipe_string(std::string& s) noexcept {
  if (s.capacity() > 0) OPENSSL_cleanse(s.data(), s.capacity());
  s.clear();
}

}  // namespace orvane
