#pragma once
// The process mode, chosen from the first command-line argument before anything else starts.
namespace oxtaven::app {

enum class Mode { Window, WeixinWorker, ProxySync };

inline constexpr const char* kWeixinWorkerFlag = "--oxtaven-weixin-worker-v1";
inline constexpr const char* kProxySyncFlag = "--oxtaven-sync-chatgpt-proxy";

// Only argv[1] is looked at, compared byte for byte with the two flags; anything else (another
// argument, a flag with more behind it, a flag in a later position, no argument) is the window.
Mode choose_mode(int argc, const char* const* argv);

}  // namespace oxtaven::app
