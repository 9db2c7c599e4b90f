#include <unistd.h>

#include <cerrno>

#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "base/url.h"
#include "locale_proxy/pac.h"

namespace oxtaven::macos_proxy_runtime {
namespace {

// Reads the child's output up to one byte past `cap`; nothing on a read error.
std::optional<std::string> read_capped(int fd, std::size_t cap) {
  std::string out;
  char buf[65536];
  while (out.size() <= cap) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

Result<std::string> load_pac(std::string_view url_text) {
  auto url = url::parse(url_text);
  if (!url) return fail("代理脚本地址无效");
  if ((url->scheme() != "http" && url->scheme() != "https") || url->has_credentials()) {
    return fail("此代理脚本需要单独适配");
  }
  process::Command command(tools::path(tools::Tool::Curl));
  command.args({"--silent", "--fail", "--noproxy", "*", "--max-time", "3", "--max-filesize", "1048576", "--proto",
                "=http,https"});
  command.arg(std::string(url_text));
  // curl's size limit cannot stop a body of unknown length, so the output is bounded here too.
  auto child = process::spawn(command, {process::Stdio::Null, process::Stdio::Pipe, process::Stdio::Null});
  if (!child) return fail("无法读取本地代理规则");
  auto body = read_capped(child->stdout_pipe().get(), kMaxPacBytes);
  if (!body || body->size() > kMaxPacBytes) {
    (void)child->kill();
    (void)child->wait();
    return fail("无法读取本地代理规则");
  }
  auto status = child->wait();
  if (!status || !status->success()) return fail("无法读取本地代理规则");
  if (!is_valid_utf8(*body)) return fail("不支持的代理脚本编码");
  return std::move(*body);
}

}  // namespace oxtaven::macos_proxy_runtime
