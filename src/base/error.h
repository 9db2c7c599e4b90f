#pragma once
// Errors travel as values. Command-facing code uses a plain text (Chinese, as the user sees it);
// the WeChat code uses ChainError, which keeps the context added at each layer.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oxtaven {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// An error with a chain of context, outermost message first.
//
// outer() is the outermost message alone (what a command shows behind its own prefix);
// full() joins every message from the outermost inward with ": " (what a peer or a final
// status shows, after masking secrets).
class ChainError {
 public:
  explicit ChainError(std::string root) { chain_.push_back(std::move(root)); }

  // Wraps this error in a new outer message.
  ChainError context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }
  ChainError context(std::string outer) const& {
    ChainError copy = *this;
    return std::move(copy).context(std::move(outer));
  }

  const std::string& outer() const { return chain_.front(); }
  std::string full() const {
    std::string out;
    for (const auto& m : chain_) {
      if (!out.empty()) out += ": ";
      out += m;
    }
    return out;
  }
  const std::vector<std::string>& chain() const { return chain_; }

 private:
  std::vector<std::string> chain_;
};

template <class T>
using ChainResult = std::expected<T, ChainError>;

// Adds context to the error of a ChainResult, leaving a value untouched.
template <class T>
ChainResult<T> with_context(ChainResult<T> r, std::string outer) {
  if (!r) return std::unexpected(std::move(r.error()).context(std::move(outer)));
  return r;
}

}  // namespace oxtaven
