// The explorer's random draws: one generator per stream of a chain, and what the switches
// users make draw.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace oxtaven::switch_crash {

using Rng = std::mt19937_64;

inline std::uint64_t below(Rng& rng, std::uint64_t n) {
  return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng);
}
inline bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }
template <class T>
const T& pick(Rng& rng, const std::vector<T>& items) {
  return items[below(rng, items.size())];
}

// The draws of a stream of its own, `tag`, of chain `index` of `seed`.
inline Rng stream(std::uint64_t seed, std::uint64_t index, std::optional<std::uint32_t> tag) {
  std::vector<std::uint32_t> words{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                                   static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(index >> 32)};
  if (tag) words.push_back(*tag);
  std::seed_seq seq(words.begin(), words.end());
  return Rng(seq);
}

// What the switches users make draw beyond the first explorer's: the app's batch size, header
// shapes and second reverts. All off for chains found before.
struct UserDraws {
  bool app_batch = false;
  bool pad_first = false, pad_revision = false;  // the reverted conversation's files, by a round trip
  bool revert_again_at_once = false;
  double revert_again = 0;  // the chance, after Codex acts between stops, of the second revert
  double between_batches = 0;  // the chance a stop at a step is moved to the end of a batch
  bool no_base = false;  // the revert goes to before the first turn: the revision has no history base
};

inline UserDraws draw_users(Rng& rng) {
  UserDraws out;
  out.app_batch = chance(rng, 0.35);
  out.pad_first = chance(rng, 0.5);
  out.pad_revision = chance(rng, 0.5);
  out.revert_again_at_once = chance(rng, 0.2);
  out.revert_again = 0.3;
  out.between_batches = 0.3;
  return out;
}

}  // namespace oxtaven::switch_crash
