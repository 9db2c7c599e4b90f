#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <utility>

#include "app_config/app_config.h"
#include "app_config/build_settings.h"
#include "app_config/config_builder.h"
#include "app_config/csp.h"
#include "app_config/permissions.h"
#include "app_config/table_builder.h"
#include "base/encoding.h"

namespace oxtaven::app_config {
namespace {

TEST(AppConfig, EmbeddedConfigurationHasTheProductWindowAndUpdaterSettings) {
  auto built = build_embedded_config();
  ASSERT_TRUE(built) << built.error();
  const AppConfig& c = *built;
  EXPECT_EQ(c.product_name, "Oxtaven");
  EXPECT_EQ(c.version, "0.1.24");
  EXPECT_EQ(c.identifier, build::kApplicationIdentifier);
  EXPECT_EQ(c.package.name, "Oxtaven");
  EXPECT_EQ(c.package.crate_name, "oxtaven");
  EXPECT_EQ(std::tie(c.package.version.major, c.package.version.minor, c.package.version.patch),
            std::make_tuple(0u, 1u, 24u));

  const WindowConfig& w = c.window;
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Oxtaven");
  EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height), std::make_tuple(1200.0, 800.0, 1200.0, 800.0));
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y || w.center);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations);
  EXPECT_EQ(w.title_bar_style, TitleBarStyle::Overlay);
  EXPECT_TRUE(w.hidden_title && w.transparent && w.accept_first_mouse);
  ASSERT_TRUE(w.traffic_light_position);
  EXPECT_EQ(std::tie(w.traffic_light_position->x, w.traffic_light_position->y), std::make_tuple(24.0, 22.0));
  EXPECT_EQ(w.effects.effects, std::vector<std::string>{"underWindowBackground"});
  EXPECT_EQ(w.effects.state, "followsWindowActiveState");
  EXPECT_FALSE(w.theme);

  EXPECT_EQ(c.csp, stored_policy());
  EXPECT_EQ(c.build.dev_url, "http://localhost:5173/");
  EXPECT_EQ(c.build.frontend_dist, OXTAVEN_UI_DIST);  // the folder this build embeds
  EXPECT_EQ(c.updater.endpoints,
            std::vector<std::string>{"https://" + std::string(build::kGatewayHost) +
                                     "/api/app-updates/{{target}}/{{arch}}/{{current_version}}"});
  EXPECT_EQ(c.updater.pubkey, build::kUpdaterPublicKey);

  for (const auto& p : c.permissions) {
    EXPECT_EQ(p.windows, std::vector<std::string>{"main"}) << p.call;
    EXPECT_TRUE(shell_call_permitted("main", p.call)) << p.call;
  }
}

TEST(AppConfig, WindowIconIsABlueFlowerOnAWhiteRoundedSquare) {
  auto built = build_embedded_config();
  ASSERT_TRUE(built) << built.error();
  const WindowIcon& icon = built->icon;
  ASSERT_EQ(std::tie(icon.width, icon.height), std::make_tuple(1024, 1024));
  ASSERT_EQ(icon.rgba.size(), 4'194'304u);
  auto pixel = [&](int x, int y) {
    const auto* p = &icon.rgba[(static_cast<std::size_t>(y) * 1024 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // Transparent corners, an opaque white square, and blue line pixels on it.
  for (auto [x, y] : {std::pair{0, 0}, {1023, 0}, {0, 1023}, {1023, 1023}}) EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;
  EXPECT_EQ(pixel(512, 120), (std::array<int, 4>{255, 255, 255, 255}));
  int blue = 0;
  for (int x = 0; x < 1024; ++x) {
    auto [r, g, b, a] = pixel(x, 512);
    if (a == 255 && b == 255 && r < 140 && g < 150) ++blue;
  }
  EXPECT_GT(blue, 40);
}

TEST(AppConfig, LaterReadsSeeTheFirstBuild) {
  ASSERT_TRUE(build_embedded_config());
  const AppConfig& first = embedded_config();
  ASSERT_TRUE(build_embedded_config());
  EXPECT_EQ(&embedded_config(), &first);
  EXPECT_EQ(first.window.label, "main");
}

TEST(AppConfig, UpdaterKeyIsDecodedFromTheMinisignText) {
  // A key line of "Ed", key id 01..08 and a key of 32 bytes 0x20..0x3f.
  std::string raw = "Ed";
  for (int i = 1; i <= 8; ++i) raw += static_cast<char>(i);
  for (int i = 0; i < 32; ++i) raw += static_cast<char>(0x20 + i);
  std::string text = "untrusted comment: minisign public key 0807060504030201\n" + base64_encode(raw) + "\n";
  UpdaterConfig u;
  ASSERT_TRUE(decode_updater_pubkey(base64_encode(text), u));
  EXPECT_EQ(u.key_id, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(u.public_key[0], 0x20);
  EXPECT_EQ(u.public_key[31], 0x3f);
  // The build's own key has the same shape: one line of 152 Base64 characters.
  EXPECT_EQ(build::kUpdaterPublicKey.size(), 152u);
}

TEST(AppConfig, BrokenEmbeddedSettingsFailTheBuild) {
  testing::TableBuilder with_start_page;
  with_start_page.file("/index.html", "text/html", "<div id=root></div>");
  const AssetTable& assets = with_start_page.build();
  testing::TableBuilder without_start_page;
  without_start_page.file("/assets/a.js", "text/javascript", "x");
  const AssetTable& no_index = without_start_page.build();

  EmbeddedSettings good = compiled_settings();
  good.assets = &assets;
  ASSERT_TRUE(build_config(good));

  const std::string wrong_key_line =
      base64_encode("untrusted comment: x\n" + base64_encode(std::string("Ed") + std::string(39, 'k')) + "\n");
  const std::string no_comment = base64_encode(std::string("RWT4GpifU5g0Sv+9fwm4Mm9T5rCoIi1vcPdAuqR33BRObvnHkYn4Yf6f\n"));
  struct Case {
    std::string_view name;
    EmbeddedSettings settings;
  };
  auto with = [&](auto change) {
    EmbeddedSettings s = good;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"two-part version", with([](auto& s) { s.version = "0.1"; })},
      {"leading zero", with([](auto& s) { s.version = "0.01.24"; })},
      {"empty pre-release", with([](auto& s) { s.version = "0.1.24-"; })},
      {"pubkey not Base64", with([](auto& s) { s.updater_pubkey = "not base64!"; })},
      {"pubkey empty", with([](auto& s) { s.updater_pubkey = ""; })},
      {"key line of 41 bytes", with([&](auto& s) { s.updater_pubkey = wrong_key_line; })},
      {"no comment line", with([&](auto& s) { s.updater_pubkey = no_comment; })},
      {"dev URL", with([](auto& s) { s.dev_url = "localhost:5173"; })},
      {"no start page", with([&](auto& s) { s.assets = &no_index; })},
  };
  for (const auto& c : cases) EXPECT_FALSE(build_config(c.settings)) << c.name;
}

TEST(AppConfig, SemanticVersions) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"0.1.24", true},         {"1.0.0-alpha.1+build.5", true}, {"1.2.3-0.3.7", true},
      {"1.0.0-x-y-z.--", true}, {"1.0.0+001", true},             {"1.2", false},
      {"1.2.3.4", false},       {"01.2.3", false},               {"1.2.3-01", false},
      {"1.2.3-a..b", false},    {"1.2.3+", false},               {"v1.2.3", false},
      {"1.2.3 ", false},        {"18446744073709551616.0.0", false},
  };
  for (auto [text, valid] : cases) EXPECT_EQ(parse_semantic_version(text).has_value(), valid) << text;
  auto v = parse_semantic_version("1.0.0-alpha.1+build.5");
  EXPECT_EQ(v->pre_release, "alpha.1");
  EXPECT_EQ(v->build, "build.5");
}

TEST(Permissions, ShellCallsOfWindowMain) {
  struct Case {
    std::string_view window;
    std::string_view call;
    bool allowed;
  };
  const Case cases[] = {
      {"main", shell_call::kAppVersion, true},
      {"main", shell_call::kProcessExit, true},
      {"main", shell_call::kProcessRestart, true},
      {"main", shell_call::kWindowSetTheme, true},
      {"main", shell_call::kWindowStartDragging, true},
      {"main", shell_call::kWindowSetDragRegions, true},
      {"main", shell_call::kEventListen, true},
      {"main", shell_call::kUpdaterCheck, true},
      {"main", shell_call::kUpdaterDownloadAndInstall, true},
      {"main", "window.close", false},
      {"main", "window.minimize", false},
      {"main", "window.setSize", false},
      {"main", "window.setTitle", false},
      {"main", "Window.setTheme", false},
      {"main", "", false},
      {"other", shell_call::kWindowSetTheme, false},
      {"Main", shell_call::kAppVersion, false},
      {"", shell_call::kAppVersion, false},
  };
  for (auto [window, call, allowed] : cases) EXPECT_EQ(shell_call_permitted(window, call), allowed) << window << " " << call;
}

}  // namespace
}  // namespace oxtaven::app_config
