#include "app/task_lifecycle.h"

#include <atomic>
#include <memory>

#include "base/poison_mutex.h"

namespace oxtaven::task_lifecycle {
namespace {

std::atomic<std::size_t> g_chatgpt_task_count{0};
std::atomic<bool> g_self_update_active{false};
std::atomic<bool> g_app_relaunch_allowed{false};
std::unique_ptr<PoisonableMutex> g_task_update_lock = std::make_unique<PoisonableMutex>();

}  // namespace

Result<ChatgptTaskGuard> ChatgptTaskGuard::begin() {
  auto lock = g_task_update_lock->lock();
  if (!lock) return fail("无法确认 Oxtaven 更新状态");
  if (g_self_update_active.load()) return fail("Oxtaven 正在更新，请完成后再操作 ChatGPT");
  g_chatgpt_task_count.fetch_add(1);
  return ChatgptTaskGuard();
}

ChatgptTaskGuard& ChatgptTaskGuard::operator=(ChatgptTaskGuard&& other) noexcept {
  if (this != &other) {
    release();
    active_ = other.active_;
    other.active_ = false;
  }
  return *this;
}

void ChatgptTaskGuard::release() {
  if (active_) g_chatgpt_task_count.fetch_sub(1);
  active_ = false;
}

Status set_self_update_active(bool active) {
  auto lock = g_task_update_lock->lock();
  if (!lock) return fail("无法确认 ChatGPT 任务状态");
  if (active && g_chatgpt_task_count.load() != 0) return fail("ChatGPT 正在下载或安装，请完成后再更新 Oxtaven");
  g_app_relaunch_allowed.store(false);
  g_self_update_active.store(active);
  return {};
}

void prepare_app_relaunch() { g_app_relaunch_allowed.store(true); }

bool exit_refused() {
  return g_chatgpt_task_count.load() != 0 || (g_self_update_active.load() && !g_app_relaunch_allowed.load());
}

std::size_t chatgpt_task_count() { return g_chatgpt_task_count.load(); }

#ifdef OXTAVEN_TEST_HOOKS
void reset_for_tests(bool broken) {
  g_task_update_lock = std::make_unique<PoisonableMutex>();
  if (broken) {
    auto guard = g_task_update_lock->lock();
    guard->poison();
  }
  g_chatgpt_task_count.store(0);
  g_self_update_active.store(false);
  g_app_relaunch_allowed.store(false);
}
#endif

}  // namespace oxtaven::task_lifecycle
