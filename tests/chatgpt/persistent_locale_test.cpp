// The persistent-locale marker and the fallback choice file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/paths.h"
#include "chatgpt/chatgpt_commands.h"
#include "chatgpt/persistent_locale.h"
#include "support/fixture_bundle.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace oxtaven::codex_persistent_locale {
namespace {

using testing::BundleSpec;

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Marker : public ::testing::Test {
 protected:
  std::filesystem::path bundle(const BundleSpec& spec) {
    auto path = dir_ / "Codex.app";
    testing::make_bundle(path, spec);
    return path;
  }

  testing::TempDir dir_;
  testing::ToolLog tool_log_{dir_ / "tools.log"};
  testing::StandInTools tools_;
};

TEST_F(Marker, FormatsAndDigests) {
  const std::string asar = "the patched archive";
  const std::string digest = testing::sha256_hex(asar);
  std::string upper = digest;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    std::optional<std::string> marker;
    bool patched;
  };
  const Case cases[] = {
      {R"({"format": 1, "patchedAsar": ")" + digest + "\"}", true},
      {R"({"format": 2, "patchedAsar": ")" + digest + R"(", "note": "other members are ignored"})", true},
      {R"({"format": 3, "patchedAsar": ")" + digest + "\"}", false},
      {R"({"format": 0, "patchedAsar": ")" + digest + "\"}", false},
      {R"({"format": -1, "patchedAsar": ")" + digest + "\"}", false},
      {R"({"format": 1.5, "patchedAsar": ")" + digest + "\"}", false},
      {R"({"format": 1.0, "patchedAsar": ")" + digest + "\"}", false},
      {R"({"format": "1", "patchedAsar": ")" + digest + "\"}", false},
      {R"({"patchedAsar": ")" + digest + "\"}", false},
      {R"({"format": 1, "patchedAsar": 12})", false},
      {R"({"format": 1})", false},
      {R"({"format": 1, "patchedAsar": ")" + upper + "\"}", false},
      {R"({"format": 1, "patchedAsar": ")" + testing::sha256_hex("another archive") + "\"}", false},
      {"[1, 2]", false},
      {"not json", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    BundleSpec spec;
    spec.asar = asar;
    spec.marker = c.marker;
    EXPECT_EQ(is_patched(bundle(spec)), c.patched) << c.marker.value_or("<no marker>");
  }
  BundleSpec no_asar;
  no_asar.marker = testing::marker_json(no_asar.asar);
  auto path = bundle(no_asar);
  std::filesystem::remove(path / kAsarRelativePath);
  EXPECT_FALSE(is_patched(path));
}

TEST_F(Marker, VerifiedNeedsTheSignatureToo) {
  BundleSpec patched;
  patched.marker = testing::marker_json(patched.asar);
  EXPECT_TRUE(is_patched_verified(bundle(patched)));

  patched.verify_error = "a sealed resource is missing or invalid";
  auto broken = bundle(patched);
  EXPECT_TRUE(is_patched(broken));
  EXPECT_FALSE(is_patched_verified(broken));

  {
    tools::ScopedOverride missing(tools::Tool::Codesign, dir_ / "no-codesign");
    patched.verify_error.reset();
    EXPECT_FALSE(is_patched_verified(bundle(patched)));
  }

  tool_log_.clear();
  EXPECT_FALSE(is_patched_verified(bundle(BundleSpec{})));
  EXPECT_EQ(tool_log_.text(), "");  // not patched: codesign is never asked
}

class Fallback : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  testing::ScopedEnv home_{"HOME", (dir_ / "home").string()};
  std::filesystem::path file_ =
      dir_ / "home" / "Library" / "Application Support" / std::string(app_identifier()) / "chatgpt-locale-patch";
};

TEST_F(Fallback, OnWritesAutoAndOffDeletes) {
  ASSERT_TRUE(set_patch_fallback(true));
  EXPECT_EQ(read(file_), "auto\n");
  std::ofstream(file_) << "something longer than auto\n";
  ASSERT_TRUE(set_patch_fallback(true));
  EXPECT_EQ(read(file_), "auto\n");

  EXPECT_EQ(commands::set_chatgpt_locale_fallback(false), nlohmann::json(nullptr));
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_TRUE(set_patch_fallback(false));  // already off
}

TEST_F(Fallback, Failures) {
  {
    testing::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(set_patch_fallback(true).error(), "HOME is not set");
    EXPECT_EQ(commands::set_chatgpt_locale_fallback(false).error(), "HOME is not set");
  }
  {
    // An empty HOME would put the file under the working folder.
    testing::ScopedEnv empty_home("HOME", "");
    EXPECT_EQ(set_patch_fallback(true).error(), "HOME is not set");
  }
  // A plain file where the Library folder belongs.
  std::filesystem::create_directories(dir_ / "home");
  std::ofstream(dir_ / "home" / "Library") << "in the way";
  auto blocked = set_patch_fallback(true);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("保存汉化方式失败: ")) << blocked.error();
  EXPECT_NE(blocked.error().find("(os error "), std::string::npos) << blocked.error();

  // A folder in place of the file cannot be deleted as a file.
  std::filesystem::remove(dir_ / "home" / "Library");
  std::filesystem::create_directories(file_);
  EXPECT_EQ(set_patch_fallback(false).error(), "保存汉化方式失败: Is a directory (os error 21)");
  EXPECT_EQ(set_patch_fallback(true).error(), "保存汉化方式失败: Is a directory (os error 21)");
}

}  // namespace
}  // namespace oxtaven::codex_persistent_locale
