#include "shell/updater/updater_calls.h"

#include <thread>

#include "app_config/permissions.h"

namespace oxtaven::shell::updater {
namespace {

namespace call = app_config::shell_call;

constexpr std::int64_t kDefaultTimeoutMs = 15000;
constexpr std::int64_t kMaxTimeoutMs = 600000;

std::string arg_error(std::string_view call_name, std::string_view key, std::string_view type) {
  return "窗口调用 " + std::string(call_name) + " 的参数 " + std::string(key) + " 无效（需要" + std::string(type) + "）";
}

nlohmann::json offer_json(const std::optional<UpdateOffer>& offer) {
  if (!offer) return nullptr;
  return {{"rid", offer->rid},
          {"currentVersion", offer->current_version},
          {"version", offer->version},
          {"notes", offer->notes},
          {"date", offer->date ? nlohmann::json(*offer->date) : nlohmann::json(nullptr)}};
}

std::string text_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string download_event_name(std::uint64_t rid) { return "updater://download/" + std::to_string(rid); }

bool answer_updater_call(const std::shared_ptr<Updater>& updater, const std::string& name, const nlohmann::json& args,
                         Emit emit, Respond respond) {
  if (name == call::kUpdaterCheck) {
    std::int64_t timeout = kDefaultTimeoutMs;
    if (args.is_object() && args.contains("timeout") && !args["timeout"].is_null()) {
      const auto& t = args["timeout"];
      if (!t.is_number_integer() || t.get<std::int64_t>() < 1 || t.get<std::int64_t>() > kMaxTimeoutMs) {
        respond(false, arg_error(name, "timeout", "1 到 600000 的整数毫秒"));
        return true;
      }
      timeout = t.get<std::int64_t>();
    }
    // Each thread lets go of the updater and the page's emitter before it answers: the answer may
    // be the last thing the caller waits for before it ends what they belong to.
    std::thread([updater = updater, timeout, respond = std::move(respond)]() mutable {
      auto offer = updater->check(std::chrono::milliseconds(timeout));
      updater.reset();
      if (!offer) return respond(false, offer.error());
      respond(true, text_json(offer_json(*offer)));
    }).detach();
    return true;
  }

  if (name == call::kUpdaterDownloadAndInstall) {
    const nlohmann::json* rid = args.is_object() && args.contains("rid") ? &args["rid"] : nullptr;
    if (rid == nullptr || !rid->is_number_unsigned()) {
      respond(false, arg_error(name, "rid", "非负整数"));
      return true;
    }
    const std::uint64_t id = rid->get<std::uint64_t>();
    std::thread([updater = updater, id, emit = std::move(emit), respond = std::move(respond)]() mutable {
      const std::string event = download_event_name(id);
      InstallEvents events;
      events.started = [&](std::optional<std::uint64_t> length) {
        emit(event, text_json({{"event", "Started"},
                               {"data", {{"contentLength", length ? nlohmann::json(*length) : nlohmann::json(nullptr)}}}}));
      };
      events.progress = [&](std::size_t chunk) {
        emit(event, text_json({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}}));
      };
      events.finished = [&] { emit(event, text_json({{"event", "Finished"}})); };
      auto done = updater->download_and_install(id, events);
      events = {};
      emit = nullptr;
      updater.reset();
      if (!done) return respond(false, done.error());
      respond(true, "null");
    }).detach();
    return true;
  }
  return false;
}

}  // namespace oxtaven::shell::updater
