#include "app_config/csp.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace oxtaven::app_config {
namespace {

TEST(Csp, StoredPolicyHasTheEightDirectivesInOrder) {
  EXPECT_EQ(policy_text("gw.example", "gw2.example", false),
            "default-src 'self' customprotocol: asset:; "
            "connect-src 'self' ipc: http://ipc.localhost https://gw.example https://gw2.example; "
            "img-src 'self' asset: http://asset.localhost data: blob:; "
            "style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; "
            "object-src 'none'; "
            "base-uri 'none'; "
            "frame-ancestors 'none'");
  // Only a development build lets the page reach the development server.
  EXPECT_NE(policy_text("gw.example", "gw2.example", true)
                .find("https://gw2.example http://localhost:5173 ws://localhost:5173; img-src"),
            std::string::npos);
  EXPECT_EQ(stored_policy().find("5173"), std::string::npos);
  EXPECT_EQ(stored_policy().find("script-src"), std::string::npos);
}

TEST(Csp, PagePolicyAmendsScriptSrc) {
  const std::array<std::string_view, 2> hashes = {"'sha256-A'", "'sha256-B'"};
  struct Case {
    std::string_view policy;
    std::span<const std::string_view> hashes;
    std::string_view expected;
  };
  const Case cases[] = {
      {"default-src 'self'", {}, "default-src 'self'"},
      {"default-src 'self'", hashes, "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'"},
      {"script-src https://x; img-src data:", hashes, "script-src 'self' https://x 'sha256-A' 'sha256-B'; img-src data:"},
      {"script-src 'sha256-A' 'self'", hashes, "script-src 'sha256-A' 'self' 'sha256-B'"},
      {"  default-src   'self' ;; ", hashes, "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_policy(c.policy, c.hashes), c.expected) << c.policy;
}

}  // namespace
}  // namespace oxtaven::app_config
