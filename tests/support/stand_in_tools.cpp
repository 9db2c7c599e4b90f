#include "support/stand_in_tools.h"

#include <fstream>
#include <sstream>

namespace oxtaven::testing {

std::filesystem::path stand_in_script(std::string_view name) {
  return std::filesystem::path(OXTAVEN_SUPPORT_FIXTURES) / "tools" / name;
}

std::filesystem::path plistbuddy_stand_in() { return OXTAVEN_SUPPORT_PLISTBUDDY; }

std::filesystem::path stubborn_process_program() { return OXTAVEN_SUPPORT_STUBBORN_PROCESS; }

StandInTools::StandInTools() {
  replace(tools::Tool::PlistBuddy, plistbuddy_stand_in());
  for (auto tool : {tools::Tool::Lipo, tools::Tool::Codesign, tools::Tool::Spctl, tools::Tool::SwVers, tools::Tool::Ps,
                    tools::Tool::Hdiutil, tools::Tool::Ditto, tools::Tool::Defaults, tools::Tool::Open,
                    tools::Tool::Networksetup, tools::Tool::Scutil, tools::Tool::Launchctl}) {
    replace(tool, stand_in_script(tools::name(tool)));
  }
}

void StandInTools::replace(tools::Tool tool, const std::filesystem::path& program) {
  overrides_.push_back(std::make_unique<tools::ScopedOverride>(tool, program));
}

std::string ToolLog::text() const {
  std::ifstream in(path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void ToolLog::clear() const {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

}  // namespace oxtaven::testing
