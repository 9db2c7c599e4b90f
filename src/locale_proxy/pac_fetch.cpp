#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "base/url.h"
#include "locale_proxy/pac.h"

namespace oxtaven::macos_proxy_runtime {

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
  auto body = fs_ops::read_fd_up_to(child->stdout_pipe().get(), kMaxPacBytes);
  if (!body || body->size() > kMaxPacBytes) {
    (void)child->stop();
    return fail("无法读取本地代理规则");
  }
  auto status = child->wait();
  if (!status || !status->success()) return fail("无法读取本地代理规则");
  if (!is_valid_utf8(*body)) return fail("不支持的代理脚本编码");
  return std::move(*body);
}

}  // namespace oxtaven::macos_proxy_runtime
