#pragma once
// The bodies the command table calls, one slot per body, filled by the subsystems that own them.
//
// A row of the table whose slots are empty is declined, so the page gets the shell's unknown-
// command answer until the owning subsystem wires its body. Wiring is one assignment per slot in
// that subsystem's wire function (command_wiring.h), for example
//
//   bodies.set_chatgpt_locale_fallback = commands::set_chatgpt_locale_fallback;
//
// A slot accepts any callable with its argument list that returns Result<T>, Status, or a plain
// value (a body that cannot fail); T (or std::optional<T>, none being null) is turned into the JSON answer through its to_json (for
// nlohmann::json or nlohmann::ordered_json). Async slots take callables returning
// boost::asio::awaitable of the same.
//
// Arguments and wrapper checks (trimming, host checks, the task guard, the hop to the blocking
// pool, failed-job texts) belong to the table, not to the bodies. Records owned by another
// subsystem reach the body as JSON: `input` as the object the page sent, `stored` in its written
// form (its fields only, in their order).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "app/locale_relay_input.h"
#include "base/error.h"

namespace boost::asio {
class thread_pool;
}

namespace oxtaven::app {

using Answer = Result<nlohmann::ordered_json>;

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
nlohmann::ordered_json to_json_value(const T& value) {
  if constexpr (IsOptional<T>::value) {
    return value ? to_json_value(*value) : nlohmann::ordered_json(nullptr);
  } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    return value;
  } else if constexpr (requires { value.to_json(); }) {
    // Records with a member to_json() fix their own key order.
    return to_json_value(value.to_json());
  } else if constexpr (requires { nlohmann::ordered_json(value); }) {
    return nlohmann::ordered_json(value);
  } else {
    return nlohmann::ordered_json(nlohmann::json(value));
  }
}

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

}  // namespace detail

// The answer for a body's outcome. A value that cannot be turned into JSON answers the
// serialiser's error.
template <class T>
Answer to_answer(T outcome) {
  try {
    if constexpr (std::is_same_v<T, Answer>) {
      return outcome;
    } else if constexpr (detail::IsExpected<T>::value) {
      if (!outcome) return fail(std::string(std::move(outcome.error())));
      if constexpr (std::is_void_v<typename T::value_type>) {
        return nlohmann::ordered_json(nullptr);
      } else {
        return detail::to_json_value(*outcome);
      }
    } else {
      return detail::to_json_value(outcome);
    }
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

template <class Sig>
class Body;

// A blocking or main-thread body.
template <class... A>
class Body<Answer(A...)> {
 public:
  Body() = default;
  template <class F>
    requires std::invocable<const F&, A...>
  Body& operator=(F f) {
    fn_ = [f = std::move(f)](A... args) -> Answer { return to_answer(std::invoke(f, std::forward<A>(args)...)); };
    return *this;
  }
  explicit operator bool() const { return static_cast<bool>(fn_); }
  Answer operator()(A... args) const { return fn_(std::forward<A>(args)...); }

 private:
  std::function<Answer(A...)> fn_;
};

template <class Sig>
class AsyncBody;

namespace detail {
template <class F, class... A>
boost::asio::awaitable<Answer> adapt_async(F f, A... args) {
  auto outcome = co_await std::invoke(f, std::move(args)...);
  co_return to_answer(std::move(outcome));
}
}  // namespace detail

// A body that is itself asynchronous and awaited on the async runtime. Its arguments are taken by
// value into the coroutine; AppHandle& lives as long as the process.
template <class... A>
class AsyncBody<Answer(A...)> {
 public:
  AsyncBody() = default;
  template <class F>
    requires std::invocable<const F&, A...>
  AsyncBody& operator=(F f) {
    fn_ = [f = std::move(f)](A... args) { return detail::adapt_async<F, A...>(f, std::forward<A>(args)...); };
    return *this;
  }
  explicit operator bool() const { return static_cast<bool>(fn_); }
  boost::asio::awaitable<Answer> operator()(A... args) const { return fn_(std::forward<A>(args)...); }

 private:
  std::function<boost::asio::awaitable<Answer>(A...)> fn_;
};

struct UpdateCodexAppArgs {
  std::string request_id;
  std::uint64_t expected_from_build = 0;
  std::uint64_t expected_to_build = 0;
  std::string expected_path;
};

struct CommandBodies {
  // Main-thread bodies.
  Body<Answer(bool enabled)> set_chatgpt_locale_fallback;

  // Blocking bodies, run on the pool. The first seven are answered like main-thread commands
  // (their bodies' texts, "命令执行失败: " for a failed job) but may wait on the network, the
  // WeChat worker or the Codex configuration lock, which the main thread never does.
  Body<Answer()> weixin_connect_status;
  Body<Answer()> weixin_connect_stop;
  Body<Answer()> weixin_connect_settings;
  Body<Answer(const std::string& arch)> codex_dmg_url;
  Body<Answer(const std::string& arch)> open_codex_download;
  Body<Answer()> codex_account_status;
  Body<Answer(const nlohmann::json& input)> is_real_codex_configured;
  Body<Answer(AppHandle& app, const UpdateCodexAppArgs& args)> update_codex_app;
  Body<Answer()> check_codex_update;
  Body<Answer()> detect_codex_installation;
  Body<Answer(AppHandle& app, const std::string& request_id, std::optional<bool> force_repair)> install_codex_app;
  Body<Answer(const std::optional<commands::LocaleRelayInput>& relay)> open_codex_app;
  Body<Answer(std::optional<bool> force_patch)> repair_codex_localization;
  Body<Answer(const nlohmann::json& input)> write_real_codex_config;
  Body<Answer()> switch_codex_to_own_account;
  Body<Answer(std::optional<bool> forget)> sign_out_own_chatgpt_account;
  Body<Answer()> stable_device_id;
  // `identifier` is already trimmed and lower-cased.
  Body<Answer(const std::string& identifier, const std::string& password)> save_saved_login;
  Body<Answer(const std::string& identifier)> load_saved_login_password;
  Body<Answer(const std::string& identifier)> delete_saved_login;
  // The checked record and its compact JSON text, the bytes to store.
  Body<Answer(const nlohmann::json& stored, const std::string& stored_json)> save_persisted_session;
  Body<Answer()> clear_persisted_session;
  // The keychain read of the remembered session; run on the blocking pool.
  Body<Answer()> load_persisted_session;
  Body<Answer(const commands::LocaleRelayInput& relay)> probe_locale_relay;
  Body<Answer()> probe_openai_config_direct;
  Body<Answer(const std::string& host, bool enabled)> set_chatgpt_system_proxy_agent;
  Body<Answer(const std::string& host, bool enabled)> set_chatgpt_system_proxy;

  // Asynchronous bodies, awaited on the async runtime.
  AsyncBody<Answer(AppHandle& app)> weixin_connect_start;
  AsyncBody<Answer()> weixin_connect_logout_stop;
  AsyncBody<Answer(AppHandle& app)> weixin_connect_runtime_status;
  AsyncBody<Answer(std::string base_url, std::string route_tag)> weixin_connect_qr_start;
  AsyncBody<Answer()> weixin_connect_qr_status;
  AsyncBody<Answer(nlohmann::json input)> weixin_connect_save_settings;
};

}  // namespace oxtaven::app
