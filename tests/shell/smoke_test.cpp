// Starts the real program under Xvfb and drives its page through the bridge: commands, errors,
// a native event, refused calls and navigation, a snapshot, closing (hides), a second launch
// (shows and focuses the running window), a refused exit, a restart and an exit.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app/gateway.h"
#include "shell/window_test.h"

namespace oxtaven {
namespace {

using namespace std::chrono_literals;

// Runs in the page once it has loaded. Reports go to the shell's test log, one line each.
constexpr const char* kPageScript = R"JS(
(async () => {
  const raw = (m) => window.__OXTAVEN_TEST_POST__(m);
  const shell = async (call, args) => JSON.parse(await raw(JSON.stringify({ kind: 'shell', call, args })));
  const report = (text) => shell('test.report', { text: String(text) });
  const failure = async (p) => { try { await p; return 'resolved'; } catch (e) { return typeof e + ' ' + e; } };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  try {
    const b = window.__OXTAVEN_BRIDGE__;
    if ((await shell('test.log', {})).value.includes('report restarting')) {
      await report('restarted');
      await b.exit(3);
      return;
    }
    await report('native ' + window.__OXTAVEN_NATIVE__);
    await report('gateway ' + await b.invoke('default_gateway_base_url'));
    await report('unknown ' + await failure(b.invoke('Default_Gateway_Base_Url', {})));
    await report('argerr ' + await failure(b.invoke('set_self_update_active', { active: 'yes' })));
    await report('caps ' + JSON.stringify(await b.invoke('window_glass_capabilities')));
    await report('version ' + await b.version());
    let resolveEvent;
    const event = new Promise((r) => { resolveEvent = r; });
    const unlisten = await b.listen('smoke-event', (ev) => resolveEvent(ev));
    await shell('test.emit', { event: 'smoke-event', payload: { n: 1 } });
    await report('event ' + JSON.stringify(await event));
    unlisten();
    await report('raw ' + await raw('not json'));
    await report('close ' + JSON.stringify(await shell('window.close', {})));
    window.location.assign('https://example.invalid/');
    await sleep(500);
    await report('location ' + window.location.href);
    await b.invoke('set_self_update_active', { active: true });
    await b.exit(5);
    await sleep(300);
    await report('exit refused');
    await b.invoke('set_self_update_active', { active: false });
    await shell('test.snapshot', { path: SNAPSHOT });
    const becomes = (state) => new Promise((resolve) => {
      const check = () => {
        if (document.visibilityState !== state) return;
        document.removeEventListener('visibilitychange', check);
        resolve();
      };
      document.addEventListener('visibilitychange', check);
      check();
    });
    await shell('test.close', {});
    await becomes('hidden');
    await report('page hidden');
    await becomes('visible');
    await report('page visible again');
    await report('restarting');
    await b.restart();
  } catch (e) {
    await report('script error ' + e);
  }
})();
)JS";

class SmokeTest : public WindowTest {};

TEST_F(SmokeTest, TheWindowServesItsPageAnswersCallsHidesOnCloseComesBackOnASecondLaunchAndRestarts) {
  write_page(kPageScript);
  auto window = process::spawn(program(), {.in = process::Stdio::Null, .out = process::Stdio::Null});
  ASSERT_TRUE(window) << window.error();

  wait_for("report native true");
  const std::string expected[] = {
      "report gateway " + app::default_gateway_base_url(),
      "report unknown string 未知命令：Default_Gateway_Base_Url",
      "report argerr string 命令 set_self_update_active 的参数 active 类型不符（需要布尔值）",
      R"(report caps {"nativeWindow":true,"nativeSidebar":false})",
      "report version 0.1.24",
      R"(report event {"event":"smoke-event","id":1,"payload":{"n":1}})",
      R"(report raw {"error":"消息不是有效的 JSON","ok":false})",
      R"(report close {"error":"不允许调用：window.close","ok":false})",
      "report location oxtaven://localhost/index.html",
      "report exit refused",
      "snapshot 1200x800",
      "window-hidden",
      "report page hidden",
  };
  std::size_t at = wait_for_each(expected);
  ASSERT_NE(at, std::string::npos);
  const std::string png = read_file(dir_ / "shot.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");

  // Hidden, not gone.
  auto running = window->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());

  // A second launch hands over to the running window and ends.
  auto second = process::run(program(), {.timeout = 60s});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->status.code(), 0) << second->status.display() << second->err;
  at = wait_for("second-launch", at);
  at = wait_for("window-shown", at);
  wait_for("window-focus-in", at);
  at = wait_for("report page visible again", at);

  // The restart replaces the process image (same process, fresh start); its page then exits.
  wait_for("report restarted", at);
  auto ended = window->wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code(), 3) << ended->display();
}

// Sub-frames of every kind find no bridge, and only a real click of the user opens a link.
constexpr const char* kFramesAndLinksScript = R"JS(
(async () => {
  const raw = (m) => window.__OXTAVEN_TEST_POST__(m);
  const shell = async (call, args) => JSON.parse(await raw(JSON.stringify({ kind: 'shell', call, args })));
  const report = (text) => shell('test.report', { text: String(text) });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  try {
    const handlerOf = (w) => typeof (w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.oxtaven);
    await report('top handler ' + handlerOf(window));
    await report('top version ' + await window.__OXTAVEN_BRIDGE__.version());
    // Asset paths are decoded exactly once: "%252E" is a literal "%2E", no file of the build.
    const main = new URL(document.querySelector('script[src]').src).pathname;
    const kindOf = async (p) => ((await (await fetch(p)).text()).startsWith('<!doctype') ? 'start page' : 'script');
    await report('decoded once ' + await kindOf(main.replace(/\.js$/, '%2Ejs')) + ' / ' +
                 await kindOf(main.replace(/\.js$/, '%252Ejs')));

    // Frames of our own origin are open to the page, so it looks into them itself; the others
    // run no script of their own (the policy allows none inline) and cannot be looked into.
    const frame = (setup) => {
      const f = document.createElement('iframe');
      setup(f);
      document.body.appendChild(f);
      return f;
    };
    const frames = {
      srcdoc: frame((f) => { f.srcdoc = '<p>frame</p>'; }),
      blank: frame((f) => { f.src = 'about:blank'; }),
      sandboxed: frame((f) => { f.sandbox = 'allow-scripts'; f.srcdoc = '<p>frame</p>'; }),
      data: frame((f) => { f.src = 'data:text/html,<p>frame</p>'; }),
      blob: frame((f) => { f.src = URL.createObjectURL(new Blob(['<p>frame</p>'], { type: 'text/html' })); }),
    };
    await sleep(1000);
    for (const [kind, f] of Object.entries(frames)) {
      let seen;
      try {
        const w = f.contentWindow;
        seen = 'handler ' + handlerOf(w) + ', bridge ' + typeof w.__OXTAVEN_BRIDGE__;
      } catch (e) {
        seen = 'closed to the page';
      }
      await report('frame ' + kind + ' ' + seen);
    }

    const link = (href) => {
      const a = document.createElement('a');
      a.href = href;
      a.textContent = href;
      a.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:300px;display:block;z-index:2147483647;background:#fff';
      document.body.appendChild(a);
      return a;
    };
    const scripted = link('https://example.invalid/scripted');
    scripted.click();
    scripted.target = '_blank';
    scripted.click();
    scripted.remove();
    window.open('https://example.invalid/window-open');
    location.assign('https://example.invalid/redirect');
    await sleep(500);
    await report('scripted done');
    link('https://example.invalid/real');
    await shell('test.click', { x: 200, y: 250 });
    await sleep(500);
    await report('location ' + location.href);
    await window.__OXTAVEN_BRIDGE__.exit(0);
  } catch (e) {
    await report('script error ' + e);
  }
})();
)JS";

TEST_F(SmokeTest, SubFramesFindNoBridgeAndOnlyARealClickOpensALink) {
  write_page(kFramesAndLinksScript);
  install_url_handler();
  auto window = process::spawn(program(), {.in = process::Stdio::Null, .out = process::Stdio::Null});
  ASSERT_TRUE(window) << window.error();

  const std::string expected[] = {
      "report top handler undefined",
      "report top version 0.1.24",
      "report decoded once script / start page",
      "report frame srcdoc handler undefined, bridge undefined",
      "report frame blank handler undefined, bridge undefined",
      "report frame sandboxed closed to the page",
      // Frames of other origins are refused and stay on their empty first document.
      "report frame data handler undefined, bridge undefined",
      "report frame blob handler undefined, bridge undefined",
      "report scripted done",
      "report location oxtaven://localhost/index.html",
  };
  ASSERT_NE(wait_for_each(expected), std::string::npos);
  auto ended = window->wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code(), 0) << ended->display();
  // The stand-in browser runs detached; give it a moment to write.
  for (int i = 0; i < 100 && read_file(dir_ / "opened.txt").empty(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(read_file(dir_ / "opened.txt"), "https://example.invalid/real\n") << read_file(log_path());
}

}  // namespace
}  // namespace oxtaven
