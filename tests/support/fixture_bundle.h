#pragma once
// Builds small app bundles for tests: Info.plist, the main executable, app.asar, the optional
// persistent-locale marker, and the sidecar folder Contents/oxtaven-fixture that tells the lipo,
// codesign and spctl stand-ins how to answer for this bundle.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace oxtaven::testing {

inline constexpr std::string_view kOpenAiTeam = "2DC432GLL2";

struct BundleSpec {
  bool info_plist = true;                                 // false: no Contents/Info.plist at all
  std::optional<std::string> identifier = "com.openai.codex";  // CFBundleIdentifier
  std::optional<std::string> version = "21828";           // CFBundleVersion (a string, as apps write it)
  std::optional<std::string> short_version = "26.415.1";  // CFBundleShortVersionString
  std::optional<std::string> executable = "Codex";        // CFBundleExecutable; the file is made too
  std::string asar = "fixture app.asar";                  // Contents/Resources/app.asar
  std::optional<std::string> marker;                      // the persistent-locale marker's text

  // Sidecar answers of the stand-ins.
  std::optional<std::string> archs = "arm64 x86_64";  // lipo -archs; nullopt: lipo fails
  std::optional<std::string> verify_error;            // codesign --verify fails with this text
  std::optional<std::string> team = std::string(kOpenAiTeam);  // nullopt: no TeamIdentifier line at all
  std::optional<std::string> gatekeeper_error;        // spctl rejects with this text

  std::map<std::string, std::string> extra_files;  // bundle-relative path -> contents
};

// Creates `bundle` (and its parents) as `spec` says; replaces anything there before.
void make_bundle(const std::filesystem::path& bundle, const BundleSpec& spec);

// The marker text for an app.asar with these bytes.
std::string marker_json(std::string_view asar, int format = 1);

std::string sha256_hex(std::string_view bytes);

}  // namespace oxtaven::testing
