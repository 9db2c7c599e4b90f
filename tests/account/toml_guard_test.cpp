// config.toml shapes that the system's toml++ 3.3 cannot refuse cleanly. This executable compiles
// toml++ into itself with its assertions and UBSan's unreachable check on, so without the guard
// these inputs abort the test instead of failing it.
#include <gtest/gtest.h>

#include "account/toml/toml_document.h"

namespace oxtaven {
namespace {

TEST(TomlGuard, ShapesTheParserCannotRefuseAreInvalid) {
  const std::string_view cases[] = {
      "[\n]\n",
      "x = 1\n[\n",
      "[ # comment\n]\n",
      "[[\n]]\n",
      "[.]\n",
      "a = 1\xc2\xa1\n",          // U+00A1 right after a value
      "a\xc2\xa1 = 1\n",          // ... right after a key
      "a = \"x\"\xd0\x80\n",      // U+0400
      "a = '''x'''\xd2\x98\n",    // U+0498
      "[t]\xc2\xa1\n",
      "a = [1]\xc2\xa1\n",
  };
  for (auto text : cases) {
    auto doc = TomlDocument::parse(text);
    ASSERT_FALSE(doc.has_value()) << text;
    EXPECT_EQ(doc.error(), TomlParseError::Syntax) << text;
  }
}

TEST(TomlGuard, ValidTextStillParses) {
  const std::string_view cases[] = {
      "a = \"\xc2\xa1\"\n",                       // in a string
      "a = 1 # \xc2\xa1\n",                       // in a comment
      "a = [\n[\n1],\n[\n]\n]\n",                 // nested arrays over lines
      "[a.\"b c\".'d']\nx = 1\n",                 // quoted header keys
      "[[ t ]]\n[ u . v ]\n",                     // blanks inside headers
      "a = \"\"\"x\"\"\"\"\nb = '''y'''''\n",     // quotation marks ending multi-line strings
      "a = \"\"\"\n[\n\"\"\"\n",                  // a bracket inside a multi-line string
      "a = \"q\\\"[\"\n",                         // an escaped quotation mark
      "\xEF\xBB\xBF[t]\nx = 1\n",                      // a byte-order mark
  };
  for (auto text : cases) EXPECT_TRUE(TomlDocument::parse(text).has_value()) << text;
}

}  // namespace
}  // namespace oxtaven
