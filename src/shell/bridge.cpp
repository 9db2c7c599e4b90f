// The native end of the command bridge: one script message in, exactly one reply out.
#include <atomic>
#include <memory>

#include "shell/bridge_message.h"
#include "shell/shell_impl.h"

namespace oxtaven::shell {
namespace {

// The reply channel of one message. Copies of the responder share it; the first answer is sent,
// and a channel dropped unanswered sends an error, so the page's promise always settles.
// WebKit objects are used and released on the main thread only.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { send(reply_error("命令没有应答")); }

  void send(std::string envelope) {
    if (sent_.exchange(true)) return;
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    post_to_main([reply, context, envelope = std::move(envelope)] {
      JSCValue* value = jsc_value_new_string(context, envelope.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> sent_{false};
};

Responder make_responder(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto pending = std::make_shared<PendingReply>(reply, context);
  return [pending](bool ok, std::string text) { pending->send(ok ? reply_value(text) : reply_error(text)); };
}

}  // namespace

void Shell::Impl::on_script_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  Responder respond = make_responder(reply, jsc_value_get_context(value));
  // Only window "main" showing our own pages may call; that is the one web view there is.
  if (!page_is_ours()) return respond(false, "此页面不能调用本机功能");
  if (!jsc_value_is_string(value)) return respond(false, "消息格式无效");
  char* raw = jsc_value_to_string(value);
  std::string text = raw != nullptr ? raw : "";
  g_free(raw);
  auto message = parse_bridge_message(text);
  if (!message) return respond(false, message.error());

  if (message->kind == BridgeMessage::Kind::ShellCall) return shell_call(message->name, message->args, std::move(respond));

  CommandRequest request{message->name, std::move(message->args), label, respond};
  bool taken = false;
  try {
    taken = parts.commands_ && parts.commands_(request);
  } catch (...) {
    // The handler answers its own failures; this only keeps the shell alive and the call answered.
    return respond(false, "命令执行失败");
  }
  if (!taken) respond(false, unknown_command_text(message->name));
}

}  // namespace oxtaven::shell
