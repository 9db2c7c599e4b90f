#include "app/reply.h"

#include <atomic>

namespace oxtaven::app {

struct Reply::State {
  Responder respond;
  std::string if_dropped;
  std::atomic<bool> answered{false};

  void send(bool ok, std::string text) {
    if (answered.exchange(true)) return;
    respond(ok, std::move(text));
  }
  ~State() {
    if (!answered.load()) send(false, std::move(if_dropped));
  }
};

Reply::Reply(Responder respond, std::string if_dropped) : state_(std::make_shared<State>()) {
  state_->respond = std::move(respond);
  state_->if_dropped = std::move(if_dropped);
}

void Reply::operator()(Answer answer) const {
  if (!answer) {
    state_->send(false, std::move(answer.error()));
    return;
  }
  std::string text;
  try {
    text = answer->dump();
  } catch (const nlohmann::json::exception& e) {
    state_->send(false, e.what());
    return;
  }
  state_->send(true, std::move(text));
}

}  // namespace oxtaven::app
