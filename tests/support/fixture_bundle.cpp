#include "support/fixture_bundle.h"

#include <openssl/sha.h>
#include <plist/plist.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace oxtaven::testing {

namespace {

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture file " + path.string());
}

std::string info_plist_xml(const BundleSpec& spec) {
  plist_t dict = plist_new_dict();
  auto set = [&](const char* key, const std::optional<std::string>& value) {
    if (value) plist_dict_set_item(dict, key, plist_new_string(value->c_str()));
  };
  set("CFBundleIdentifier", spec.identifier);
  set("CFBundleVersion", spec.version);
  set("CFBundleShortVersionString", spec.short_version);
  set("CFBundleExecutable", spec.executable);
  plist_dict_set_item(dict, "CFBundlePackageType", plist_new_string("APPL"));
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(dict, &xml, &length);
  std::string text(xml, length);
  plist_to_xml_free(xml);
  plist_free(dict);
  return text;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string marker_json(std::string_view asar, int format) {
  return "{\"format\": " + std::to_string(format) + ", \"patchedAsar\": \"" + sha256_hex(asar) + "\"}";
}

void make_bundle(const std::filesystem::path& bundle, const BundleSpec& spec) {
  std::filesystem::remove_all(bundle);
  const auto contents = bundle / "Contents";
  std::filesystem::create_directories(contents / "MacOS");
  if (spec.info_plist) write_file(contents / "Info.plist", info_plist_xml(spec));
  if (spec.executable) {
    write_file(contents / "MacOS" / *spec.executable, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(contents / "MacOS" / *spec.executable, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
  }
  write_file(contents / "Resources" / "app.asar", spec.asar);
  if (spec.marker) write_file(contents / "Resources" / "oxtaven-persistent-locale.json", *spec.marker);

  const auto sidecar = contents / "oxtaven-fixture";
  std::filesystem::create_directories(sidecar);
  if (spec.archs) write_file(sidecar / "archs", *spec.archs + "\n");
  if (spec.verify_error) write_file(sidecar / "verify-error", *spec.verify_error + "\n");
  if (spec.team) {
    write_file(sidecar / "team", *spec.team);
  } else {
    write_file(sidecar / "no-team", "");
  }
  if (spec.gatekeeper_error) write_file(sidecar / "gatekeeper-error", *spec.gatekeeper_error + "\n");

  for (const auto& [relative, bytes] : spec.extra_files) write_file(bundle / relative, bytes);
}

}  // namespace oxtaven::testing
