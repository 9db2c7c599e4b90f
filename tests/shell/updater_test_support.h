#pragma once
// Minisign keys and signatures made at test time with Debian's minisign, and small file helpers
// for the updater tests.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_config/config_builder.h"
#include "base/encoding.h"
#include "base/process.h"
#include "shell/updater/minisign.h"

namespace oxtaven::testing {

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const std::filesystem::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

inline void run_ok(process::Command command) {
  auto out = process::run(command);
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_TRUE(out->status.success()) << command.program() << ": " << out->err << out->out;
}

// One minisign key pair in `folder`.
struct MinisignPair {
  std::filesystem::path secret;
  std::string pubkey_setting;  // Base64 of the public key file, as the build setting holds it
  shell::updater::MinisignKey key;

  static MinisignPair make(const std::filesystem::path& folder) {
    MinisignPair pair;
    std::filesystem::create_directories(folder);
    pair.secret = folder / "key.sec";
    process::Command gen("/usr/bin/minisign");
    gen.args({"-G", "-W", "-p", (folder / "key.pub").string(), "-s", pair.secret.string()});
    run_ok(gen);
    pair.pubkey_setting = base64_encode(read_text(folder / "key.pub"));
    app_config::UpdaterConfig config;
    EXPECT_TRUE(app_config::decode_updater_pubkey(pair.pubkey_setting, config).has_value());
    pair.key.key_id = config.key_id;
    pair.key.public_key = config.public_key;
    return pair;
  }

  // The signature file text of `file`; `legacy` signs the file itself ("Ed") instead of its
  // BLAKE2b-512 digest ("ED").
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy = false) const {
    const auto sig = file.string() + ".minisig";
    std::filesystem::remove(sig);
    process::Command cmd("/usr/bin/minisign");
    cmd.args({"-S", "-s", secret.string(), "-m", file.string(), "-x", sig, "-t", trusted_comment});
    if (legacy) cmd.arg("-l");
    run_ok(cmd);
    return read_text(sig);
  }
};

inline std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace oxtaven::testing
