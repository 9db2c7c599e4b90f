#include "shell/updater/updater.h"

#include <span>

#include "app_config/config_builder.h"
#include "base/files.h"
#include "shell/updater/private_folder.h"

namespace oxtaven::shell::updater {
namespace {

bool newer_than(std::string_view offered, std::string_view running) {
  auto a = app_config::parse_semantic_version(offered);
  auto b = app_config::parse_semantic_version(running);
  return a && b && compare_versions(*a, *b) > 0;
}

}  // namespace

UpdaterSettings settings_from(const app_config::AppConfig& config, const std::filesystem::path& executable) {
  UpdaterSettings settings;
  settings.endpoints = config.updater.endpoints;
  settings.key.key_id = config.updater.key_id;
  settings.key.public_key = config.updater.public_key;
  settings.current_version = config.version;
  settings.program = installed_program(executable);
  return settings;
}

Result<std::optional<UpdateOffer>> Updater::check(std::chrono::milliseconds timeout) {
  if (settings_.endpoints.empty()) return fail("没有配置更新地址");
  std::string last_error;
  for (const auto& endpoint : settings_.endpoints) {
    const auto url = fill_endpoint(endpoint, settings_.target, settings_.arch, settings_.current_version);
    auto answer = fetch_feed(url, timeout, settings_.timings);
    if (!answer) {
      last_error = answer.error();
      continue;
    }
    if (answer->status == 204) return std::nullopt;
    if (answer->status != 200) {
      last_error = "更新服务器返回 HTTP " + std::to_string(answer->status);
      continue;
    }
    auto entry = parse_feed(answer->body);
    if (!entry) return fail(entry.error());
    if (!newer_than(entry->version, settings_.current_version)) return std::nullopt;

    UpdateOffer offer{0, settings_.current_version, entry->version, entry->notes, entry->pub_date};
    std::lock_guard lock(mutex_);
    offer.rid = next_rid_++;
    handle_.emplace(offer.rid, std::move(*entry));
    return offer;
  }
  return fail(last_error);
}

Status Updater::download_and_install(std::uint64_t rid, const InstallEvents& events) {
  FeedEntry entry;
  {
    std::lock_guard lock(mutex_);
    if (installing_) return fail("更新已在进行中");
    if (!handle_ || handle_->first != rid) return fail("请重新检查更新");
    entry = std::move(handle_->second);
    handle_.reset();
    installing_ = true;
  }
  struct Done {
    Updater* self;
    ~Done() {
      std::lock_guard lock(self->mutex_);
      self->installing_ = false;
    }
  } done{this};
  const std::string file_name = url_file_name(entry.url);
  if (file_name.empty() || file_name == "." || file_name == ".." || file_name.find('/') != std::string::npos)
    return fail("更新下载地址无效");

  auto download_folder = PrivateFolder::create(settings_.download_root, "oxtaven-update-");
  if (!download_folder) return fail("无法创建下载目录: " + download_folder.error());
  const PrivateFolder& folder = *download_folder;
  const auto archive = folder.path() / "update.tar.gz";

  DownloadEvents download_events{events.started, events.progress};
  if (auto got = download(entry.url, archive, kMaxArchiveBytes, download_events, settings_.timings); !got)
    return fail("下载更新失败: " + got.error());

  auto bytes = fs_ops::read_regular_file_bounded(archive, kMaxArchiveBytes);
  if (!bytes) return fail("读取更新文件失败: " + bytes.error());
  auto comment = verify(settings_.key, entry.signature,
                        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!comment) return fail(comment.error());
  if (!trusted_comment_names(*comment, file_name, entry.version))
    return fail("签名的 trusted comment 与更新文件或版本不符");
  bytes->clear();
  bytes->shrink_to_fit();
  if (events.finished) events.finished();

  if (auto installed = install_archive(archive, settings_.program); !installed) return installed;
  return {};
}

}  // namespace oxtaven::shell::updater
