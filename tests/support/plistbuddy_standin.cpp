// Stand-in for macOS PlistBuddy, built with libplist: `PlistBuddy -c "Print :<Key>" <file>` prints
// a top-level value of an XML or binary property list the way PlistBuddy does (strings as they
// are, numbers in decimal, booleans as true/false), and fails as PlistBuddy does for a missing
// file, an unreadable list or a missing key.
#include <plist/plist.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void log_call(int argc, char** argv) {
  const char* log = std::getenv("OXTAVEN_TOOL_LOG");
  if (log == nullptr || *log == '\0') return;
  std::FILE* f = std::fopen(log, "ae");
  if (f == nullptr) return;
  std::fputs("PlistBuddy", f);
  for (int i = 1; i < argc; ++i) std::fprintf(f, " %s", argv[i]);
  std::fputc('\n', f);
  std::fclose(f);
}

int print_value(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      char* value = nullptr;
      plist_get_string_val(node, &value);
      std::printf("%s\n", value ? value : "");
      std::free(value);
      return 0;
    }
    case PLIST_UINT: {
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      std::printf("%llu\n", static_cast<unsigned long long>(value));
      return 0;
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      std::printf("%g\n", value);
      return 0;
    }
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      std::printf("%s\n", value ? "true" : "false");
      return 0;
    }
    default:
      std::fprintf(stderr, "PlistBuddy stand-in: only scalar values are printed\n");
      return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  log_call(argc, argv);
  const std::string prefix = "Print :";
  if (argc != 4 || std::string(argv[1]) != "-c" || std::string(argv[2]).rfind(prefix, 0) != 0) {
    std::fprintf(stderr, "PlistBuddy stand-in: only -c \"Print :<Key>\" <file> is supported\n");
    return 64;
  }
  const std::string key = std::string(argv[2]).substr(prefix.size());
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    // PlistBuddy offers to create a missing file, then finds nothing in it.
    std::printf("File Doesn't Exist, Will Create: %s\n", argv[3]);
    std::fprintf(stderr, "Print: Entry, \":%s\", Does Not Exist\n", key.c_str());
    return 1;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plist_t root = nullptr;
  plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &root);
  if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) {
    if (root != nullptr) plist_free(root);
    std::fprintf(stderr, "Error Reading File: %s\n", argv[3]);
    return 1;
  }
  int status = 1;
  if (plist_t node = plist_dict_get_item(root, key.c_str())) {
    status = print_value(node);
  } else {
    std::fprintf(stderr, "Print: Entry, \":%s\", Does Not Exist\n", key.c_str());
  }
  plist_free(root);
  return status;
}
