#include "shell/updater/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/encoding.h"
#include "engine/ed25519_strict.h"

namespace oxtaven::shell::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// A signature file is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxSignatureText = 8192;

std::unexpected<std::string> bad(std::string_view why) { return fail("签名格式无效: " + std::string(why)); }

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

Result<std::array<std::uint8_t, 64>> blake2b512(std::span<const std::uint8_t> data) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::array<std::uint8_t, 64> out{};
  unsigned int len = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1 ||
      len != out.size()) {
    return fail("无法计算 BLAKE2b-512 摘要");
  }
  return out;
}

}  // namespace

Result<MinisignSignature> parse_signature(std::string_view text) {
  if (text.size() > kMaxSignatureText) return bad("过长");
  auto lines = split_lines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4) return bad("应为四行");
  if (!lines[0].starts_with(kUntrusted)) return bad("缺少 untrusted comment");
  if (!lines[2].starts_with(kTrusted)) return bad("缺少 trusted comment");

  MinisignSignature sig;
  auto body = base64_decode(lines[1]);
  if (!body || body->size() != 74) return bad("签名行无效");
  if ((*body)[0] != 'E' || ((*body)[1] != 'd' && (*body)[1] != 'D')) return bad("不支持的签名算法");
  sig.prehashed = (*body)[1] == 'D';
  std::copy_n(body->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(body->begin() + 10, 64, sig.signature.begin());

  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return bad("全局签名行无效");
  std::copy(global->begin(), global->end(), sig.global_signature.begin());
  return sig;
}

Result<std::string> verify(const MinisignKey& key, std::string_view signature_text, std::span<const std::uint8_t> data) {
  auto sig = parse_signature(signature_text);
  if (!sig) return fail(sig.error());
  if (sig->key_id != key.key_id) return fail("签名所用的密钥与内置公钥不符");

  std::array<std::uint8_t, 64> digest{};
  std::span<const std::uint8_t> signed_bytes = data;
  if (sig->prehashed) {
    auto d = blake2b512(data);
    if (!d) return fail(d.error());
    digest = *d;
    signed_bytes = digest;
  }
  if (!codex_mac_engine::ed25519::verify(key.public_key, signed_bytes, sig->signature))
    return fail("更新文件的签名校验失败");

  std::vector<std::uint8_t> global_message(sig->signature.begin(), sig->signature.end());
  global_message.insert(global_message.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (!codex_mac_engine::ed25519::verify(key.public_key, global_message, sig->global_signature))
    return fail("签名的 trusted comment 校验失败");
  return std::move(sig->trusted_comment);
}

bool trusted_comment_names(std::string_view comment, std::string_view file, std::string_view version) {
  bool file_ok = false, version_ok = false;
  while (!comment.empty()) {
    std::size_t end = comment.find_first_of(" \t");
    std::string_view field = comment.substr(0, end);
    if (field.starts_with("file:") && field.substr(5) == file) file_ok = true;
    if (field.starts_with("version:") && field.substr(8) == version) version_ok = true;
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return file_ok && version_ok;
}

}  // namespace oxtaven::shell::updater
