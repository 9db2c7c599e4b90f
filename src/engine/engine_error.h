#pragma once
// The install library's one error type. Every fallible operation of codex_mac_engine returns it;
// the app side shows display() behind a Chinese prefix of its own.
#include <expected>
#include <string>
#include <utility>

namespace oxtaven::codex_mac_engine {

class EngineError {
 public:
  enum class Kind {
    Parse,      // the appcast could not be read
    NoItems,    // the appcast had no usable item (carries no text)
    Signature,  // a signature, code-signing or Gatekeeper refusal
    Delta,      // part of the type; nothing produces it
    Io,         // processes, files, downloads, text decoding
  };

  static EngineError parse(std::string text) { return {Kind::Parse, std::move(text)}; }
  static EngineError no_items() { return {Kind::NoItems, {}}; }
  static EngineError signature(std::string text) { return {Kind::Signature, std::move(text)}; }
  static EngineError delta(std::string text) { return {Kind::Delta, std::move(text)}; }
  static EngineError io(std::string text) { return {Kind::Io, std::move(text)}; }

  Kind kind() const { return kind_; }
  // The carried text alone (empty for NoItems).
  const std::string& text() const { return text_; }
  // The fixed English display text: "io error: <text>", "appcast contained no usable items", ...
  std::string display() const;

  friend bool operator==(const EngineError&, const EngineError&) = default;

 private:
  EngineError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

template <class T>
using EngineResult = std::expected<T, EngineError>;
using EngineStatus = std::expected<void, EngineError>;

inline std::unexpected<EngineError> engine_fail(EngineError error) { return std::unexpected(std::move(error)); }

}  // namespace oxtaven::codex_mac_engine
