#include "chatgpt/chatgpt_release.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/sha256.h"
#include "engine/download.h"
#include "engine/network.h"
#include "engine/plan.h"
#include "engine/verify.h"
#include "support/fixture_mirror.h"
#include "support/fixture_release.h"
#include "support/temp_dir.h"

namespace oxtaven::chatgpt_release {
namespace {

using testing::Ed25519Signer;
using testing::FixtureRelease;
using testing::ReleaseDocuments;

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

void spit(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

const std::string kDigest(64, 'a');

// The error text, or "" when there is none.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string() : result.error();
}

// The documents of one release on the real mirror base, and their parse.
class ReleaseDocs : public ::testing::Test {
 protected:
  Result<ApprovedRelease> parse(const ReleaseDocuments& d, std::string_view label = "x64") {
    return parse_macos_release(label, d.manifest, d.checksums, d.appcast);
  }
  ReleaseDocuments with_manifest_entry(std::string_view entry_json) {
    ReleaseDocuments d = docs;
    d.manifest = R"({"sources":{"macos":{"x64":)" + std::string(entry_json) + "}}}";
    return d;
  }
  ReleaseDocuments with_enclosure_url(std::string_view url) {
    ReleaseDocuments d = docs;
    d.appcast = replaced(d.appcast, mirror_base_url() + release.archive_path(), url);
    return d;
  }

  Ed25519Signer signer;
  FixtureRelease release;
  ReleaseDocuments docs = release_documents(release, mirror_base_url(), signer);
};

TEST_F(ReleaseDocs, AgreeingDocumentsGiveTheApprovedRelease) {
  auto approved = parse(docs);
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_EQ(approved->version, "26.415.1938");
  EXPECT_EQ(approved->build, 21828u);
  EXPECT_EQ(approved->minimum_system_version, "12.0");
  EXPECT_EQ(approved->disk_image,
            (Artifact{"https://mirror.oxtaven.com/latest/mac-intel", sha256_hex(release.dmg), std::nullopt, 200000}));
  EXPECT_EQ(approved->update_archive,
            (Artifact{"https://mirror.oxtaven.com/releases/Codex-darwin-x64-26.415.1938.zip",
                      sha256_hex(release.archive), signer.sign_base64(release.archive), 300000}));

  // The one-item appcast plans a full download of exactly that archive.
  auto plan = codex_mac_engine::plan::plan_update(codex_update::approved_appcast(*approved), 21000);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->strategy, codex_mac_engine::plan::Strategy::Full);
  EXPECT_EQ(plan->url, approved->update_archive.url);
  EXPECT_EQ(plan->ed_signature, approved->update_archive.signature);
  EXPECT_EQ(plan->download_size, 300000u);
  const auto feed = codex_update::approved_appcast(*approved);
  ASSERT_EQ(feed.items.size(), 1u);
  EXPECT_FALSE(feed.items[0].pub_date);
  EXPECT_TRUE(feed.items[0].deltas.empty());
  EXPECT_EQ(feed.items[0].minimum_system_version, "12.0");
}

TEST_F(ReleaseDocs, ManifestFields) {
  struct Case {
    std::string entry;
    std::string error;  // empty: accepted
  };
  const std::string version = R"("bundleShortVersion":"26.415.1938",)";
  const std::string length = R"(,"contentLength":200000})";
  const Case cases[] = {
      {"{" + version + R"("bundleVersion":21828)" + length, ""},
      {"{" + version + R"("bundleVersion":"21828")" + length, ""},
      {"{" + version + R"("bundleVersion":"+21828")" + length, ""},
      {"{" + version + R"("bundleVersion":"21828a")" + length, "镜像版本信息正在同步，请稍后重试"},
      {"{" + version + R"("bundleVersion":-21828)" + length, "镜像版本信息正在同步，请稍后重试"},
      {"{" + version + R"("bundleVersion":21828.0)" + length, "镜像版本信息正在同步，请稍后重试"},
      {"{" + version + R"("bundleVersion":"18446744073709551616")" + length, "镜像版本信息正在同步，请稍后重试"},
      {"{" + version + R"("bundleVersion":21829)" + length, "镜像版本信息正在同步，请稍后重试"},
      {R"({"bundleShortVersion":"26.415.1939","bundleVersion":21828)" + length, "镜像版本信息正在同步，请稍后重试"},
      {R"({"bundleShortVersion":26,"bundleVersion":21828)" + length, "镜像版本信息正在同步，请稍后重试"},
      {"null", "镜像版本信息正在同步，请稍后重试"},
      {"{" + version + R"("bundleVersion":21828,"contentLength":"200000"})", "镜像缺少安装包大小"},
      {"{" + version + R"("bundleVersion":21828,"contentLength":-1})", "镜像缺少安装包大小"},
      {"{" + version + R"("bundleVersion":21828,"contentLength":2e5})", "镜像缺少安装包大小"},
      {"{" + version + R"("bundleVersion":21828})", "镜像缺少安装包大小"},
      {"{" + version + R"("bundleVersion":21828,"contentLength":0})", "安装包信息无效"},
      {"{" + version + R"("bundleVersion":21828,"contentLength":4294967297})", "安装包信息无效"},
  };
  for (const auto& c : cases) {
    auto approved = parse(with_manifest_entry(c.entry));
    if (c.error.empty()) {
      EXPECT_TRUE(approved) << c.entry << ": " << approved.error();
    } else {
      EXPECT_EQ(error_of(approved), c.error) << c.entry;
    }
  }

  ReleaseDocuments bad = docs;
  bad.manifest = "{\"sources\": ";
  EXPECT_EQ(error_of(parse(bad)), "镜像版本清单格式错误");
  // The other label's entry is missing from this manifest.
  EXPECT_EQ(error_of(parse(docs, "arm64")), "镜像版本信息正在同步，请稍后重试");
}

TEST_F(ReleaseDocs, AppcastAndItsEnclosure) {
  struct Case {
    ReleaseDocuments docs;
    std::string error;
  };
  ReleaseDocuments doctype = docs;
  doctype.appcast = replaced(doctype.appcast, "<rss", "<!DOCTYPE rss><rss");
  ReleaseDocuments no_items = docs;
  no_items.appcast = "<rss><channel><item><title>x</title></item></channel></rss>";
  ReleaseDocuments unsigned_item = docs;
  unsigned_item.appcast =
      replaced(unsigned_item.appcast, "sparkle:edSignature=\"" + signer.sign_base64(release.archive) + "\"", "");
  ReleaseDocuments empty_signature = docs;
  empty_signature.appcast = replaced(empty_signature.appcast, signer.sign_base64(release.archive), "");
  ReleaseDocuments zero_length = docs;
  zero_length.appcast = replaced(zero_length.appcast, "length=\"300000\"", "length=\"0\"");
  ReleaseDocuments build_zero = with_manifest_entry(
      R"({"bundleShortVersion":"26.415.1938","bundleVersion":0,"contentLength":200000})");
  build_zero.appcast = replaced(build_zero.appcast, "<sparkle:version>21828<", "<sparkle:version>0<");

  const Case cases[] = {
      {doctype, "镜像更新清单格式错误: failed to parse appcast: "},
      {no_items, "镜像更新清单格式错误: appcast contained no usable items"},
      {with_enclosure_url("http://mirror.oxtaven.com/releases/a.zip"), "镜像更新来源不匹配"},
      {with_enclosure_url("https://elsewhere.example/releases/a.zip"), "镜像更新来源不匹配"},
      {with_enclosure_url("https://[::1/a.zip"), "镜像更新地址无效"},
      {with_enclosure_url("https://mirror.oxtaven.com/"), "镜像更新文件名无效"},
      {with_enclosure_url("https://mirror.oxtaven.com/releases/other.zip"), "镜像尚未提供对应安装包的校验信息"},
      {unsigned_item, "镜像更新包信息不完整"},
      {empty_signature, "镜像更新包信息不完整"},
      {zero_length, "安装包信息无效"},
      {build_zero, "镜像更新包信息不完整"},
  };
  for (const auto& c : cases) {
    auto approved = parse(c.docs);
    ASSERT_FALSE(approved) << c.error;
    EXPECT_EQ(approved.error().substr(0, c.error.size()), c.error);
  }

  // The file name is the path's last segment as written, escapes included.
  ReleaseDocuments escaped = with_enclosure_url("https://mirror.oxtaven.com/releases/Codex%20x64.zip");
  escaped.checksums += kDigest + "  Codex x64.zip\n";
  EXPECT_EQ(error_of(parse(escaped)), "镜像尚未提供对应安装包的校验信息");
  escaped.checksums += kDigest + "  Codex%20x64.zip\n";
  auto approved = parse(escaped);
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_EQ(approved->update_archive.sha256, kDigest);
}

TEST(ReleaseChecksum, Lines) {
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
  const std::string lower = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
  struct Case {
    std::string text;
    std::string result;  // the digest, or the error text
  };
  const Case cases[] = {
      {upper + " *Codex-mac-x64.dmg\r\n", lower},
      {"no-white-space-here\n" + kDigest + "  other.dmg\n" + lower + "\tCodex-mac-x64.dmg", lower},
      {lower + "\xe3\x80\x80" "Codex-mac-x64.dmg  \n", lower},  // U+3000 separates too
      {upper + "  Codex-mac-x64.dmg\n" + lower + "  Codex-mac-x64.dmg\n", lower},
      {lower + "  Codex-mac-x64.dmg\n" + kDigest + "  Codex-mac-x64.dmg\n", "镜像安装包摘要存在冲突"},
      {lower.substr(1) + "  Codex-mac-x64.dmg\n" + lower + "  Codex-mac-x64.dmg\n", "镜像安装包摘要格式错误"},
      {std::string(64, 'g') + "  Codex-mac-x64.dmg\n", "镜像安装包摘要格式错误"},
      {lower + "  Codex-mac-arm64.dmg\n" + lower + "  Codex-mac-x64.dmg.sig\n", "镜像尚未提供对应安装包的校验信息"},
      {"", "镜像尚未提供对应安装包的校验信息"},
  };
  for (const auto& c : cases) {
    auto digest = checksum(c.text, "Codex-mac-x64.dmg");
    EXPECT_EQ(digest ? *digest : digest.error(), c.result) << c.text;
  }
}

TEST(ReleaseArtifact, Validity) {
  struct Case {
    Artifact artifact;
    std::string error;
  };
  const Case cases[] = {
      {{"https://m.example/a.zip", kDigest, std::nullopt, 1}, ""},
      {{"https://m.example/a.zip", std::string(64, 'F'), std::nullopt, 4294967296}, ""},
      {{"not a url", kDigest, std::nullopt, 1}, "下载地址无效"},
      {{"http://m.example/a.zip", kDigest, std::nullopt, 1}, "安装包信息无效"},
      {{"https://u:p@m.example/a.zip", kDigest, std::nullopt, 1}, "安装包信息无效"},
      {{"https://u@m.example/a.zip", kDigest, std::nullopt, 1}, "安装包信息无效"},
      {{"https://m.example/a.zip", kDigest, std::nullopt, 0}, "安装包信息无效"},
      {{"https://m.example/a.zip", kDigest, std::nullopt, 4294967297}, "安装包信息无效"},
      {{"https://m.example/a.zip", kDigest.substr(1), std::nullopt, 1}, "安装包信息无效"},
      {{"https://m.example/a.zip", std::string(63, 'a') + "z", std::nullopt, 1}, "安装包信息无效"},
  };
  for (const auto& c : cases) {
    auto ok = validate_artifact(c.artifact);
    EXPECT_EQ(ok ? std::string() : ok.error(), c.error) << c.artifact.url << " " << c.artifact.size;
  }
}

TEST(ReleaseArtifact, FileCheck) {
  testing::TempDir dir;
  std::string bytes(200001, 'q');  // several 64 KiB blocks
  bytes[150000] = 'r';
  spit(dir / "a.zip", bytes);
  std::string upper = sha256_hex(bytes);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Artifact good{"https://m.example/a.zip", upper, std::nullopt, bytes.size()};

  EXPECT_TRUE(verify_artifact(dir / "a.zip", good));
  Artifact longer = good;
  longer.size += 1;
  EXPECT_EQ(verify_artifact(dir / "a.zip", longer).error(), "安装包大小与镜像版本信息不一致");
  Artifact other = good;
  other.sha256 = kDigest;
  EXPECT_EQ(verify_artifact(dir / "a.zip", other).error(), "安装包摘要与镜像版本信息不一致");
  EXPECT_EQ(verify_artifact(dir / "missing.zip", good).error(),
            "读取安装包失败: No such file or directory (os error 2)");
  // A link planted in the cache is not the download, even when it leads to the right bytes.
  std::filesystem::create_symlink(dir / "a.zip", dir / "link.zip");
  EXPECT_EQ(verify_artifact(dir / "link.zip", good).error(),
            "读取安装包失败: Too many levels of symbolic links (os error 40)");
}

// The whole road against the fixture mirror: fetch, download, size and digest, signature.
class ReleaseFromMirror : public ::testing::Test {
 protected:
  void SetUp() override {
    codex_mac_engine::network::set_ca_bundle_for_tests(mirror.ca_file().string());
    set_mirror_base_url_for_tests(mirror.base_url());
    codex_mac_engine::verify::set_sparkle_pubkey_for_tests(signer.public_key_base64());
  }
  void TearDown() override {
    codex_mac_engine::verify::set_sparkle_pubkey_for_tests("");
    set_mirror_base_url_for_tests("");
    codex_mac_engine::network::set_ca_bundle_for_tests("");
  }

  testing::FixtureMirror mirror;
  Ed25519Signer signer;
  testing::TempDir dir;
};

TEST_F(ReleaseFromMirror, FetchDownloadAndVerify) {
  FixtureRelease release;
  testing::publish_release(mirror, release, signer);

  auto approved = fetch("macos", "amd64");
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_EQ(approved->disk_image.url, mirror.url("/latest/mac-intel"));
  EXPECT_EQ(mirror.request_count("/latest/appcast-x64.xml"), 1u);

  const auto target = dir / "update.zip";
  auto size = codex_mac_engine::download::download_to_with_progress(approved->update_archive.url, target, {});
  ASSERT_TRUE(size) << size.error().display();
  EXPECT_TRUE(verify_artifact(target, approved->update_archive));
  auto data = codex_mac_engine::download::read_file(target);
  ASSERT_TRUE(data);
  EXPECT_TRUE(codex_mac_engine::verify::verify_sparkle(*data, *approved->update_archive.signature));

  // A different archive behind the same URL fails both checks.
  std::string tampered = release.archive;
  tampered[10] ^= 1;
  mirror.serve(release.archive_path(), tampered);
  ASSERT_TRUE(codex_mac_engine::download::download_to_with_progress(approved->update_archive.url, target, {}));
  EXPECT_EQ(verify_artifact(target, approved->update_archive).error(), "安装包摘要与镜像版本信息不一致");
  data = codex_mac_engine::download::read_file(target);
  EXPECT_EQ(codex_mac_engine::verify::verify_sparkle(*data, *approved->update_archive.signature).error().display(),
            "signature verification error: EdDSA signature does not match");
}

TEST_F(ReleaseFromMirror, ArchitecturesPlatformAndFailedDocuments) {
  FixtureRelease arm;
  arm.label = "arm64";
  arm.archive_name = "Codex-darwin-arm64-26.415.1938.zip";
  testing::publish_release(mirror, arm, signer);

  auto approved = fetch("macos", "aarch64");
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_EQ(approved->disk_image.url, mirror.url("/latest/mac-arm64"));
  EXPECT_EQ(mirror.request_count("/latest/appcast.xml"), 1u);

  const std::size_t before = mirror.requests().size();
  EXPECT_EQ(fetch("macos", "i386").error(), "不支持的应用架构");
  EXPECT_EQ(fetch("windows", "x64").error(), "不支持的应用平台");
  EXPECT_EQ(mirror.requests().size(), before);

  mirror.set_fault("/latest/manifest", {.kind = testing::MirrorFault::Kind::NotFound});
  auto failed = fetch("macos", "arm64");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "获取镜像版本信息失败: io error: curl failed for " + mirror.url("/latest/manifest") +
                                " exit=22: stderr='curl: (22) The requested URL returned error: 404'");
  EXPECT_EQ(mirror.request_count("/latest/checksums"), 1u);  // only the first fetch's
}

}  // namespace
}  // namespace oxtaven::chatgpt_release
