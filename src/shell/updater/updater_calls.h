#pragma once
// The page's updater calls, answered off the main thread.
//
// "updater.check" {timeout: milliseconds, 1 to 600000, default 15000} answers null or
// {rid, currentVersion, version, notes, date}. "updater.downloadAndInstall" {rid} answers null
// when installed; meanwhile it sends the event "updater://download/<rid>" with
// {event: "Started", data: {contentLength}}, {event: "Progress", data: {chunkLength}} and
// {event: "Finished"}.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/updater/updater.h"

namespace oxtaven::shell::updater {

using Emit = std::function<void(std::string event, std::string payload_json)>;
using Respond = std::function<void(bool ok, std::string text)>;

// True when `name` is an updater call (answered through `respond`, later, from another thread).
bool answer_updater_call(const std::shared_ptr<Updater>& updater, const std::string& name, const nlohmann::json& args,
                         Emit emit, Respond respond);

// The event name of one download's progress.
std::string download_event_name(std::uint64_t rid);

}  // namespace oxtaven::shell::updater
