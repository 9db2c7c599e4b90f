#pragma once
// A small logging facade. Library code writes English lines at four levels; nothing is shown
// unless the program installs a sink, and the program installs none.
#include <functional>
#include <string_view>

namespace oxtaven::log {

enum class Level { Error, Warn, Info, Debug };

using Sink = std::function<void(Level, std::string_view)>;

// Replaces the process-wide sink (an empty function discards every line); returns the old one.
Sink set_sink(Sink sink);

void write(Level level, std::string_view line);
inline void error(std::string_view line) { write(Level::Error, line); }
inline void warn(std::string_view line) { write(Level::Warn, line); }
inline void info(std::string_view line) { write(Level::Info, line); }
inline void debug(std::string_view line) { write(Level::Debug, line); }

}  // namespace oxtaven::log
