// The feed reader: expat's event stream turned into appcast items.
//
// Expat is a conforming XML parser that keeps its element stack on the heap, so a deeply nested
// feed costs no call stack; the reader's own stack of open elements is a vector as well. Items
// are collected while the events pass, so no tree of the whole document is ever built.
#include <expat.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/appcast_internal.h"

namespace oxtaven::codex_mac_engine::appcast::detail {
namespace {

// Separates a namespace name from the local name in the names expat reports. U+0001 cannot occur
// in an XML 1.0 document, so it never appears inside a namespace name.
constexpr XML_Char kNamespaceSeparator = '\x01';

// Real feeds nest five or six levels; anything far deeper is an attack on the reader.
constexpr std::size_t kMaxDepth = 256;

// The local part of an expanded name: the text after the separator, or the whole name when the
// element or attribute has no namespace.
std::string_view local_name(const XML_Char* expanded) {
  std::string_view name(expanded);
  auto sep = name.rfind(kNamespaceSeparator);
  return sep == std::string_view::npos ? name : name.substr(sep + 1);
}

// Attribute values by local name; the first match wins, as attributes are unique per expanded name.
std::optional<std::string> attribute(const XML_Char** atts, std::string_view local) {
  for (std::size_t i = 0; atts[i] != nullptr; i += 2)
    if (local_name(atts[i]) == local) return std::string(atts[i + 1]);
  return std::nullopt;
}

std::uint64_t number_or_zero(const std::optional<std::string>& text) {
  return text ? parse_feed_number(*text).value_or(0) : 0;
}

enum class Role { Other, Item, Field, Deltas };
enum class Field { Version, ShortVersion, MinimumSystemVersion, PubDate };

struct Frame {
  Role role = Role::Other;
  Field field = Field::Version;
  std::size_t candidate = 0;       // the item an Item, Field or Deltas frame belongs to
  bool has_child = false;          // any child node (text, element, comment, PI) seen yet
  bool in_first_text = false;      // the first child is text and it has not ended yet
  std::optional<std::string> text; // Field frames: that first text, as it arrives
};

struct Candidate {
  std::optional<std::uint64_t> element_build;
  std::optional<std::uint64_t> enclosure_build;
  std::optional<Enclosure> enclosure;
  AppcastItem item;
  bool usable = false;
};

class Reader {
 public:
  Reader() : parser_(XML_ParserCreateNS("UTF-8", kNamespaceSeparator)) {
    if (!parser_) return;
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Reader::start_element, &Reader::end_element);
    XML_SetCharacterDataHandler(parser_, &Reader::character_data);
    XML_SetCommentHandler(parser_, &Reader::comment);
    XML_SetProcessingInstructionHandler(parser_, &Reader::processing_instruction);
    XML_SetStartDoctypeDeclHandler(parser_, &Reader::doctype);
  }
  ~Reader() {
    if (parser_) XML_ParserFree(parser_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  std::expected<std::vector<AppcastItem>, std::string> read(std::string_view text) {
    if (!parser_) return std::unexpected("out of memory");
    // One call for any realistic feed; expat takes an int length, so larger input goes in pieces.
    constexpr std::size_t kPiece = INT_MAX / 2;
    do {
      const std::size_t n = std::min(text.size(), kPiece);
      const bool last = n == text.size();
      if (XML_Parse(parser_, text.data(), static_cast<int>(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
        return std::unexpected(failure());
      text.remove_prefix(n);
    } while (!text.empty());

    std::vector<AppcastItem> items;
    for (auto& c : candidates_)
      if (c.usable) items.push_back(std::move(c.item));
    return items;
  }

 private:
  std::string failure() const {
    if (abort_reason_) return *abort_reason_;
    return std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at line " +
           std::to_string(XML_GetCurrentLineNumber(parser_)) + " column " +
           std::to_string(XML_GetCurrentColumnNumber(parser_) + 1);
  }

  void abort(std::string reason) {
    if (!abort_reason_) abort_reason_ = std::move(reason);
    XML_StopParser(parser_, XML_FALSE);
  }

  // A node other than text starts inside the innermost open element.
  void note_child() {
    if (stack_.empty()) return;
    stack_.back().has_child = true;
    stack_.back().in_first_text = false;
  }

  void on_start(const XML_Char* name, const XML_Char** atts) {
    if (abort_reason_) return;
    note_child();
    if (stack_.size() >= kMaxDepth) return abort("elements nested deeper than " + std::to_string(kMaxDepth) + " levels");
    const std::string_view local = local_name(name);
    Frame frame;
    if (!stack_.empty()) {
      const Frame& parent = stack_.back();
      if (parent.role == Role::Item) on_item_child(parent.candidate, local, atts, frame);
      else if (parent.role == Role::Deltas && local == "enclosure") on_delta(parent.candidate, atts);
    }
    if (local == "item") {
      frame.role = Role::Item;
      frame.candidate = candidates_.size();
      candidates_.emplace_back();
    }
    stack_.push_back(std::move(frame));
  }

  void on_item_child(std::size_t index, std::string_view local, const XML_Char** atts, Frame& frame) {
    Candidate& c = candidates_[index];
    auto field = [&](Field f) {
      frame.role = Role::Field;
      frame.field = f;
      frame.candidate = index;
    };
    if (local == "version") field(Field::Version);
    else if (local == "shortVersionString") field(Field::ShortVersion);
    else if (local == "minimumSystemVersion") field(Field::MinimumSystemVersion);
    else if (local == "pubDate") field(Field::PubDate);
    else if (local == "deltas") {
      frame.role = Role::Deltas;
      frame.candidate = index;
    } else if (local == "enclosure") {
      // The build comes from the first enclosure whose version is a number; link, size and
      // signature from the last enclosure.
      if (!c.enclosure_build)
        if (auto v = attribute(atts, "version")) c.enclosure_build = parse_feed_number(*v);
      c.enclosure = Enclosure{attribute(atts, "url").value_or(""), number_or_zero(attribute(atts, "length")),
                              attribute(atts, "edSignature")};
    }
  }

  void on_delta(std::size_t index, const XML_Char** atts) {
    auto from = attribute(atts, "deltaFrom");
    if (!from) return;
    auto from_build = parse_feed_number(*from);
    if (!from_build) return;
    candidates_[index].item.deltas.push_back(Delta{*from_build, attribute(atts, "url").value_or(""),
                                                   number_or_zero(attribute(atts, "length")),
                                                   attribute(atts, "edSignature")});
  }

  void on_end() {
    // Expat may still report the end of an empty element whose start stopped the parser.
    if (abort_reason_ || stack_.empty()) return;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (frame.role == Role::Field) {
      Candidate& c = candidates_[frame.candidate];
      std::optional<std::string> text;
      if (frame.text) text = std::string(trim_unicode(*frame.text));
      switch (frame.field) {
        case Field::Version:
          if (text)
            if (auto n = parse_feed_number(*text)) c.element_build = n;
          break;
        case Field::ShortVersion: c.item.short_version = text.value_or(""); break;
        case Field::MinimumSystemVersion: c.item.minimum_system_version = std::move(text); break;
        case Field::PubDate: c.item.pub_date = std::move(text); break;
      }
    } else if (frame.role == Role::Item) {
      Candidate& c = candidates_[frame.candidate];
      auto build = c.element_build ? c.element_build : c.enclosure_build;
      if (c.enclosure && build) {
        c.item.build = *build;
        c.item.enclosure = std::move(*c.enclosure);
        c.usable = true;
      }
    }
  }

  // Adjacent text and CDATA pieces form one text node; only an element's first node counts.
  void on_text(const XML_Char* s, int len) {
    if (stack_.empty()) return;
    Frame& frame = stack_.back();
    if (!frame.has_child) {
      frame.has_child = true;
      frame.in_first_text = true;
      if (frame.role == Role::Field) frame.text.emplace();
    }
    if (frame.in_first_text && frame.text) frame.text->append(s, static_cast<std::size_t>(len));
  }

  static void XMLCALL start_element(void* self, const XML_Char* name, const XML_Char** atts) {
    static_cast<Reader*>(self)->on_start(name, atts);
  }
  static void XMLCALL end_element(void* self, const XML_Char*) { static_cast<Reader*>(self)->on_end(); }
  static void XMLCALL character_data(void* self, const XML_Char* s, int len) {
    static_cast<Reader*>(self)->on_text(s, len);
  }
  static void XMLCALL comment(void* self, const XML_Char*) { static_cast<Reader*>(self)->note_child(); }
  static void XMLCALL processing_instruction(void* self, const XML_Char*, const XML_Char*) {
    static_cast<Reader*>(self)->note_child();
  }
  static void XMLCALL doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Reader*>(self)->abort("document type declarations are not allowed");
  }

  XML_Parser parser_;
  std::vector<Frame> stack_;
  std::deque<Candidate> candidates_;  // every element named item, in document order (never moved)
  std::optional<std::string> abort_reason_;
};

}  // namespace

std::expected<std::vector<AppcastItem>, std::string> read_items(std::string_view text) {
  Reader reader;
  return reader.read(text);
}

}  // namespace oxtaven::codex_mac_engine::appcast::detail
