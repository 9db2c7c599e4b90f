// The build tool's search for inline scripts, whose hashes go into a page's policy.
#include "html_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxtaven::tools {
namespace {

TEST(InlineScripts, FindsScriptElementsWithoutSrc) {
  struct Case {
    std::string html;
    std::vector<std::string_view> scripts;
  };
  const Case cases[] = {
      {R"(<script type="module" crossorigin src="/assets/index-1.js"></script>)", {}},
      {"<script>a()</script>", {"a()"}},
      {"<SCRIPT type=module>\n b() \n</Script >", {"\n b() \n"}},
      {R"(<script data-x=">" src='x.js'></script><script>c()</script>)", {"c()"}},
      {R"(<script srcset="x">d()</script>)", {"d()"}},  // an attribute named like src is not src
      {"<scripts>e</scripts><script></script>", {""}},
      {"<script>unterminated", {}},
      {"<script src=a.js>", {}},
  };
  for (const auto& c : cases) {
    auto found = inline_scripts(c.html);
    EXPECT_EQ(std::vector<std::string_view>(found.begin(), found.end()), c.scripts) << c.html;
  }
}

}  // namespace
}  // namespace oxtaven::tools
