// oxtaven-pac-evaluator <url> <host>: runs the PAC script read from standard input (at most
// 1 MiB) and prints FindProxyForURL(url, host). A fresh JavaScriptCore context holds only the PAC
// helper functions; the script gets a time limit of its own, and the caller kills this process
// when it takes longer still. Exit status 0 with the answer, 1 on any failure.
#include <JavaScriptCore/JavaScript.h>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// Exported by JavaScriptCore but left out of its public headers: stops a script that runs past
// `limit` seconds once `should_stop` agrees.
extern "C" void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                    bool (*should_stop)(JSContextRef, void*), void* context);

namespace {

constexpr std::size_t kMaxScriptBytes = 1048576;
constexpr double kScriptSeconds = 3.0;

// The helpers every PAC may call, written in JavaScript over the two native ones below.
constexpr const char* kHelpers = R"JS(
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
  host = String(host); domain = String(domain);
  return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
}
function localHostOrDomainIs(host, hostdom) {
  host = String(host); hostdom = String(hostdom);
  return host === hostdom || (host.indexOf('.') < 0 && hostdom.indexOf(host + '.') === 0);
}
function isResolvable(host) { return dnsResolve(host) !== null; }
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function convert_addr(ip) {
  var p = String(ip).split('.');
  if (p.length !== 4) return NaN;
  return ((Number(p[0]) << 24) >>> 0) + (Number(p[1]) << 16) + (Number(p[2]) << 8) + Number(p[3]);
}
function isInNet(host, pattern, mask) {
  var ip = /^\d+\.\d+\.\d+\.\d+$/.test(host) ? host : dnsResolve(host);
  if (!ip) return false;
  var m = convert_addr(mask);
  return ((convert_addr(ip) & m) >>> 0) === ((convert_addr(pattern) & m) >>> 0);
}
function shExpMatch(str, shexp) {
  var re = String(shexp).replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + re + '$').test(String(str));
}
var oxtavenDays = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
function weekdayRange(a, b, c) {
  var gmt = (b === 'GMT' || c === 'GMT');
  if (b === 'GMT') b = undefined;
  var now = new Date(), day = gmt ? now.getUTCDay() : now.getDay();
  var from = oxtavenDays.indexOf(String(a)), to = b === undefined ? from : oxtavenDays.indexOf(String(b));
  if (from < 0 || to < 0) return false;
  return from <= to ? (day >= from && day <= to) : (day >= from || day <= to);
}
function timeRange() {
  var args = Array.prototype.slice.call(arguments), gmt = args[args.length - 1] === 'GMT';
  if (gmt) args.pop();
  var now = new Date(), hour = gmt ? now.getUTCHours() : now.getHours();
  if (args.length === 1) return hour === Number(args[0]);
  if (args.length === 2) {
    var a = Number(args[0]), b = Number(args[1]);
    return a <= b ? (hour >= a && hour < b) : (hour >= a || hour < b);
  }
  return false;
}
function dateRange() { return false; }
)JS";

std::string to_utf8(JSContextRef ctx, JSValueRef value) {
  JSStringRef s = JSValueToStringCopy(ctx, value, nullptr);
  if (!s) return {};
  std::string out(JSStringGetMaximumUTF8CStringSize(s), '\0');
  out.resize(JSStringGetUTF8CString(s, out.data(), out.size()) - 1);
  JSStringRelease(s);
  return out;
}

JSValueRef make_string(JSContextRef ctx, const std::string& text) {
  JSStringRef s = JSStringCreateWithUTF8CString(text.c_str());
  JSValueRef v = JSValueMakeString(ctx, s);
  JSStringRelease(s);
  return v;
}

JSValueRef dns_resolve(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*) {
  if (argc < 1) return JSValueMakeNull(ctx);
  std::string host = to_utf8(ctx, argv[0]);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return JSValueMakeNull(ctx);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  ::freeaddrinfo(found);
  return make_string(ctx, text);
}

JSValueRef my_ip_address(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
  std::string address = "127.0.0.1";
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP))
        continue;
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
      address = text;
      break;
    }
    ::freeifaddrs(list);
  }
  return make_string(ctx, address);
}

void define(JSGlobalContextRef ctx, const char* name, JSObjectCallAsFunctionCallback fn) {
  JSStringRef n = JSStringCreateWithUTF8CString(name);
  JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), n, JSObjectMakeFunctionWithCallback(ctx, n, fn),
                      kJSPropertyAttributeNone, nullptr);
  JSStringRelease(n);
}

bool evaluate(JSGlobalContextRef ctx, const std::string& source) {
  JSStringRef s = JSStringCreateWithUTF8CString(source.c_str());
  JSValueRef exception = nullptr;
  JSEvaluateScript(ctx, s, nullptr, nullptr, 1, &exception);
  JSStringRelease(s);
  return exception == nullptr;
}

bool stop_script(JSContextRef, void*) { return true; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  std::string script;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0) return 1;
    if (n == 0) break;
    script.append(buf, static_cast<std::size_t>(n));
    if (script.size() > kMaxScriptBytes) return 1;
  }
  if (script.find('\0') != std::string::npos) return 1;

  JSContextGroupRef group = JSContextGroupCreate();
  JSContextGroupSetExecutionTimeLimit(group, kScriptSeconds, &stop_script, nullptr);
  JSGlobalContextRef ctx = JSGlobalContextCreateInGroup(group, nullptr);
  define(ctx, "dnsResolve", &dns_resolve);
  define(ctx, "myIpAddress", &my_ip_address);
  if (!evaluate(ctx, kHelpers) || !evaluate(ctx, script)) return 1;

  JSStringRef name = JSStringCreateWithUTF8CString("FindProxyForURL");
  JSValueRef fn = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), name, nullptr);
  JSStringRelease(name);
  if (!JSValueIsObject(ctx, fn) || !JSObjectIsFunction(ctx, JSValueToObject(ctx, fn, nullptr))) return 1;
  JSValueRef args[] = {make_string(ctx, argv[1]), make_string(ctx, argv[2])};
  JSValueRef exception = nullptr;
  JSValueRef answer = JSObjectCallAsFunction(ctx, JSValueToObject(ctx, fn, nullptr), nullptr, 2, args, &exception);
  if (exception || !answer || !JSValueIsString(ctx, answer)) return 1;
  std::string text = to_utf8(ctx, answer);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
