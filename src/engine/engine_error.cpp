#include "engine/engine_error.h"

namespace oxtaven::codex_mac_engine {

std::string EngineError::display() const {
  switch (kind_) {
    case Kind::Parse: return "failed to parse appcast: " + text_;
    case Kind::NoItems: return "appcast contained no usable items";
    case Kind::Signature: return "signature verification error: " + text_;
    case Kind::Delta: return "delta apply error: " + text_;
    case Kind::Io: return "io error: " + text_;
  }
  return text_;
}

}  // namespace oxtaven::codex_mac_engine
