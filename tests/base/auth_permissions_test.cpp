#include "base/auth_permissions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/os_error.h"
#include "support/temp_dir.h"

namespace oxtaven::auth_cache_permissions {
namespace {

namespace fs = std::filesystem;

TEST(AuthPermissions, ProtectFileFolderAndLinkedFolder) {
  testing::TempDir dir;
  { std::ofstream(dir / "auth.json") << "{}"; }
  fs::create_directory(dir / "folder");
  fs::create_directory_symlink(dir / "folder", dir / "link");
  fs::permissions(dir / "auth.json", fs::perms(0644));
  fs::permissions(dir / "folder", fs::perms(0755));

  ASSERT_TRUE(protect(dir / "auth.json"));
  ASSERT_TRUE(protect(dir / "link"));
  EXPECT_EQ(capture(dir / "auth.json")->mode, 0100600u);
  EXPECT_EQ(capture(dir / "folder")->mode, 040700u);
}

TEST(AuthPermissions, MissingPathTexts) {
  testing::TempDir dir;
  auto r = protect(dir / "missing");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "认证文件权限操作失败：" + os_error_text(ENOENT));
  auto c = capture(dir / "missing");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), r.error());
}

TEST(AuthPermissions, RestoreExactModeOrRefuseOtherKind) {
  testing::TempDir dir;
  auto file = dir / "auth.json";
  { std::ofstream(file) << "{}"; }
  fs::permissions(file, fs::perms(0640));
  auto saved = capture(file);
  ASSERT_TRUE(saved);
  ASSERT_TRUE(protect(file));
  ASSERT_TRUE(restore(file, *saved));
  EXPECT_EQ(capture(file)->mode, 0100640u);

  fs::remove(file);
  fs::create_directory(file);
  auto r = restore(file, *saved);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "个人认证文件权限恢复后校验失败");
  EXPECT_EQ(capture(file)->mode, 040640u) << "the bits that were set stay set";
}

}  // namespace
}  // namespace oxtaven::auth_cache_permissions

namespace oxtaven::auth_cache_permissions {
namespace {

TEST(AuthPermissionsJson, StrictRecord) {
  auto ok = strict_json::read<Permissions>(R"({"mode": 33152, "other": true})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->mode, 0100600u);
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"{}", "missing field `mode` at line 1 column 2"},
      {R"({"mode":1,"mode":2})", "duplicate field `mode` at line 1 column 16"},
      {R"("x")", "invalid type: string \"x\", expected struct Permissions at line 1 column 3"},
      {R"({"mode":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 10"},
      {R"({"mode":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 18"},
  };
  for (const auto& c : cases) {
    auto r = strict_json::read<Permissions>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace oxtaven::auth_cache_permissions
