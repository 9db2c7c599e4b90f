#pragma once
// Whether one path lies inside another, judged by whole components, never by text: "/a/bc" is
// not inside "/a/b". Neither path is resolved here; callers compare canonical forms.
#include <filesystem>

namespace oxtaven {

// True when `outer`'s components are a prefix of `inner`'s (also when both are equal).
inline bool path_lies_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto o = outer.begin();
  for (auto i = inner.begin(); o != outer.end(); ++i, ++o) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace oxtaven
