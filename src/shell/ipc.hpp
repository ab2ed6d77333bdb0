#pragma once
// The seam between the page bridge and the launcher's command handler. Nothing here needs GTK,
// so launcher code and tests include it freely; the WebKitGTK shell supplies the responders.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace orvane::shell {

class StateStore;  // shell/host.hpp

// One answer to one page call: a JSON text on success, an error text on failure (the page
// receives it as a plain string rejection).
struct Reply {
  bool ok = false;
  std::string text;
};

// Answers one page call exactly once, from any thread. Copies share the call; the first answer
// wins and later ones are ignored. When the last copy goes away unanswered the call is rejected
// with `unanswered_text`, so the page never waits forever on a dropped call.
class Responder {
 public:
  // Called, and destroyed with the last copy, on any thread: a sink that holds objects of one
  // thread hands both the answer and their release to that thread.
  using Sink = std::function<void(Reply)>;

  Responder() = default;
  explicit Responder(Sink sink, std::string unanswered_text = "Polecenie zakończyło się bez odpowiedzi")
      : state_(std::make_shared<State>(std::move(sink), std::move(unanswered_text))) {}

  // Success with a value already written as JSON text.
  void resolve_text(std::string json_text) const { send(Reply{true, std::move(json_text)}); }
  void resolve(const nlohmann::json& value) const { resolve_text(value.dump()); }
  void reject(std::string error_text) const { send(Reply{false, std::move(error_text)}); }

  bool answered() const { return state_ && state_->answered.load(); }
  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  struct State {
    Sink sink;
    std::string unanswered_text;
    std::atomic<bool> answered{false};
    State(Sink s, std::string u) : sink(std::move(s)), unanswered_text(std::move(u)) {}
    ~State() {
      if (!answered.exchange(true) && sink) sink(Reply{false, unanswered_text});
    }
  };
  void send(Reply r) const {
    if (state_ && !state_->answered.exchange(true) && state_->sink) state_->sink(std::move(r));
  }
  std::shared_ptr<State> state_;
};

// The launcher's invoke handler: called on the GTK main thread for every page call that is not
// a shell plug-in command, with the shell's state store (where the set-up hook left what the
// commands share). Returns false only for a name it does not know (the shell then rejects the
// call with "Command <name> not found"); otherwise it has answered the call or handed the
// responder to a task that will.
using InvokeHandler = std::function<bool(StateStore& state, const std::string& command, const nlohmann::json& args,
                                         Responder responder)>;

// The shell's not-found text for a command name.
inline std::string command_not_found_text(const std::string& command) { return "Command " + command + " not found"; }

}  // namespace orvane::shell
