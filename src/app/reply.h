#pragma once
// The one answer of a command call.
//
// Copies share one answer: the first call of operator() answers, later ones are ignored, and when
// the last copy goes away unanswered (its task was dropped with the runtime) the call is answered
// with the text given for that case. So every call is answered exactly once.
#include <functional>
#include <memory>
#include <string>

#include "app/command_bodies.h"

namespace oxtaven::app {

// ok: the answer's JSON text; not ok: the error text. Callable from any thread.
using Responder = std::function<void(bool ok, std::string text)>;

class Reply {
 public:
  Reply(Responder respond, std::string if_dropped);

  // Serialises the answer; a value that cannot be written as JSON answers the serialiser's error.
  void operator()(Answer answer) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace oxtaven::app
