#include "engine/appcast.h"

#include <pugixml.hpp>

#include <cstring>
#include <map>
#include <string>

#include "base/log.h"
#include "base/text.h"

namespace oxtaven::codex_mac_engine::appcast {
namespace {

std::string_view local_name(const char* qualified) {
  std::string_view name(qualified);
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}


// The XML reader does not resolve namespaces: check every prefix in use against the
// declarations in scope, so a feed with an undeclared prefix is refused like a namespace-aware
// reader would refuse it.
std::optional<std::string> check_namespaces(const pugi::xml_node& node, std::vector<std::string>& scope) {
  std::size_t mark = scope.size();
  for (auto attr : node.attributes()) {
    std::string_view name(attr.name());
    if (name.starts_with("xmlns:")) scope.emplace_back(name.substr(6));
  }
  auto declared = [&](std::string_view prefix) {
    if (prefix == "xml" || prefix == "xmlns") return true;
    for (const auto& p : scope)
      if (p == prefix) return true;
    return false;
  };
  auto check = [&](std::string_view qualified) -> std::optional<std::string> {
    auto colon = qualified.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto prefix = qualified.substr(0, colon);
    if (declared(prefix)) return std::nullopt;
    return "unknown namespace prefix '" + std::string(prefix) + "' in '" + std::string(qualified) + "'";
  };
  if (auto e = check(node.name())) return e;
  for (auto attr : node.attributes()) {
    if (std::string_view(attr.name()).starts_with("xmlns:")) continue;
    if (auto e = check(attr.name())) return e;
  }
  for (auto child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    if (auto e = check_namespaces(child, scope)) return e;
  }
  scope.resize(mark);
  return std::nullopt;
}

// The element's text: its first child's value when that child is text, trimmed.
std::optional<std::string> element_text(const pugi::xml_node& node) {
  auto first = node.first_child();
  if (!first || (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata)) return std::nullopt;
  return std::string(trim_unicode(first.value()));
}

const pugi::xml_attribute find_attr(const pugi::xml_node& node, std::string_view local) {
  for (auto attr : node.attributes()) {
    std::string_view name(attr.name());
    if (name.starts_with("xmlns")) continue;
    if (local_name(attr.name()) == local) return attr;
  }
  return {};
}

std::optional<std::string> attr_text(const pugi::xml_node& node, std::string_view local) {
  auto a = find_attr(node, local);
  if (!a) return std::nullopt;
  return std::string(a.value());
}

std::uint64_t attr_number_or_zero(const pugi::xml_node& node, std::string_view local) {
  auto a = find_attr(node, local);
  if (!a) return 0;
  return parse_feed_number(a.value()).value_or(0);
}

std::optional<AppcastItem> read_item(const pugi::xml_node& candidate) {
  std::optional<std::uint64_t> element_build;
  std::optional<std::uint64_t> enclosure_build;
  std::optional<Enclosure> enclosure;
  AppcastItem item;
  for (auto child : candidate.children()) {
    if (child.type() != pugi::node_element) continue;
    auto name = local_name(child.name());
    if (name == "version") {
      if (auto text = element_text(child))
        if (auto n = parse_feed_number(*text)) element_build = n;
    } else if (name == "shortVersionString") {
      item.short_version = element_text(child).value_or("");
    } else if (name == "minimumSystemVersion") {
      item.minimum_system_version = element_text(child);
    } else if (name == "pubDate") {
      item.pub_date = element_text(child);
    } else if (name == "enclosure") {
      if (!enclosure_build) {
        if (auto v = find_attr(child, "version")) enclosure_build = parse_feed_number(v.value());
      }
      enclosure = Enclosure{attr_text(child, "url").value_or(""), attr_number_or_zero(child, "length"),
                            attr_text(child, "edSignature")};
    } else if (name == "deltas") {
      for (auto d : child.children()) {
        if (d.type() != pugi::node_element || local_name(d.name()) != "enclosure") continue;
        auto from = find_attr(d, "deltaFrom");
        if (!from) continue;
        auto from_build = parse_feed_number(from.value());
        if (!from_build) continue;
        item.deltas.push_back(Delta{*from_build, attr_text(d, "url").value_or(""), attr_number_or_zero(d, "length"),
                                    attr_text(d, "edSignature")});
      }
    }
  }
  auto build = element_build ? element_build : enclosure_build;
  if (!enclosure || !build) return std::nullopt;
  item.build = *build;
  item.enclosure = std::move(*enclosure);
  return item;
}

void collect_items(const pugi::xml_node& node, std::vector<AppcastItem>& out) {
  for (auto child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    if (local_name(child.name()) == "item") {
      if (auto item = read_item(child)) out.push_back(std::move(*item));
    }
    collect_items(child, out);
  }
}

}  // namespace

std::optional<std::uint64_t> parse_feed_number(std::string_view text) {
  text = trim_unicode(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

const AppcastItem* Appcast::latest() const {
  const AppcastItem* best = nullptr;
  for (const auto& item : items)
    if (!best || item.build >= best->build) best = &item;
  return best;
}

EngineResult<Appcast> parse_appcast(std::string_view text) {
  log::debug("parse appcast XML start len=" + std::to_string(text.size()));
  auto refuse = [](std::string message) {
    log::warn("parse appcast XML failed error=" + message);
    return engine_fail(EngineError::parse(std::move(message)));
  };

  pugi::xml_document doc;
  auto result = doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
  if (!result) return refuse(std::string(result.description()) + " at offset " + std::to_string(result.offset));
  for (auto node : doc.children())
    if (node.type() == pugi::node_doctype) return refuse("document type declarations are not allowed");
  if (!doc.document_element()) return refuse("no root element");
  std::vector<std::string> scope;
  if (auto e = check_namespaces(doc.document_element(), scope)) return refuse(*e);

  Appcast appcast;
  collect_items(doc, appcast.items);
  if (appcast.items.empty()) {
    log::warn("parse appcast produced no usable items");
    return engine_fail(EngineError::no_items());
  }
  const AppcastItem* latest = appcast.latest();
  log::info("parse appcast succeeded items=" + std::to_string(appcast.items.size()) +
            " latest_build=" + std::to_string(latest->build) + " short_version=" + latest->short_version);
  return appcast;
}

}  // namespace oxtaven::codex_mac_engine::appcast
