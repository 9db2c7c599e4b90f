// The login QR code as an SVG document for the web page's image element.
#include <qrcodegen.hpp>

#include <cstdint>
#include <exception>
#include <vector>

#include "base/text.h"
#include "weixin/ilink_client.h"

namespace oxtaven::connect::weixin {
namespace {

constexpr int kQuietZone = 4;
constexpr int kMinImagePixels = 320;

std::vector<qrcodegen::QrSegment> segments_of(const std::string& text) {
  // makeSegments reads a C string: a text with a NUL inside goes in byte mode whole.
  if (text.find('\0') == std::string::npos) return qrcodegen::QrSegment::makeSegments(text.c_str());
  return {qrcodegen::QrSegment::makeBytes(std::vector<std::uint8_t>(text.begin(), text.end()))};
}

}  // namespace

ChainResult<std::string> render_qr_svg(std::string_view content) {
  const std::string text(trim_unicode(content));
  std::optional<qrcodegen::QrCode> qr;
  try {
    // Level M exactly: the encoder may not raise it even where the version would allow.
    qr.emplace(qrcodegen::QrCode::encodeSegments(segments_of(text), qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1, false));
  } catch (const std::exception& e) {
    return std::unexpected(ChainError(e.what()).context("无法编码微信登录二维码"));
  }
  const int modules = qr->getSize() + 2 * kQuietZone;
  const int px = std::max(1, (kMinImagePixels + modules - 1) / modules);
  const std::string side = std::to_string(modules * px);
  const std::string step = std::to_string(px);

  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width=")" + side + R"(" height=")" + side +
                    R"(" viewBox="0 0 )" + side + " " + side + R"(" shape-rendering="crispEdges">)";
  svg += R"(<rect width=")" + side + R"(" height=")" + side + R"(" fill="#ffffff"/><path fill="#111827" d=")";
  for (int y = 0; y < qr->getSize(); ++y) {
    for (int x = 0; x < qr->getSize(); ++x) {
      if (!qr->getModule(x, y)) continue;
      svg += "M" + std::to_string((x + kQuietZone) * px) + "," + std::to_string((y + kQuietZone) * px) + "h" + step +
             "v" + step + "h-" + step + "z";
    }
  }
  svg += R"("/></svg>)";
  return svg;
}

}  // namespace oxtaven::connect::weixin
