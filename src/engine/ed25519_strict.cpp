#include "engine/ed25519_strict.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <optional>

namespace oxtaven::codex_mac_engine::ed25519 {
namespace {

struct BnDeleter {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct CtxDeleter {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

Bn bn() { return Bn(BN_new()); }

// Field arithmetic modulo p = 2^255 - 19 on OpenSSL bignums. Only a handful of operations run per
// verification, so clarity wins over speed.
class Field {
 public:
  Field() : ctx_(BN_CTX_new()), p_(bn()), d_(bn()) {
    BN_one(p_.get());
    BN_lshift(p_.get(), p_.get(), 255);
    BN_sub_word(p_.get(), 19);
    // d = -121665 / 121666
    Bn num = bn(), den = bn();
    BN_set_word(num.get(), 121665);
    BN_sub(num.get(), p_.get(), num.get());
    BN_set_word(den.get(), 121666);
    Bn inv(BN_mod_inverse(nullptr, den.get(), p_.get(), ctx_.get()));
    BN_mod_mul(d_.get(), num.get(), inv.get(), p_.get(), ctx_.get());
  }
  const BIGNUM* p() const { return p_.get(); }
  const BIGNUM* d() const { return d_.get(); }
  BN_CTX* ctx() const { return ctx_.get(); }

  Bn mul(const BIGNUM* a, const BIGNUM* b) const {
    Bn r = bn();
    BN_mod_mul(r.get(), a, b, p_.get(), ctx_.get());
    return r;
  }
  Bn add(const BIGNUM* a, const BIGNUM* b) const {
    Bn r = bn();
    BN_mod_add(r.get(), a, b, p_.get(), ctx_.get());
    return r;
  }
  Bn sub(const BIGNUM* a, const BIGNUM* b) const {
    Bn r = bn();
    BN_mod_sub(r.get(), a, b, p_.get(), ctx_.get());
    return r;
  }
  // Nothing when `a` is zero.
  Bn inv(const BIGNUM* a) const { return Bn(BN_mod_inverse(nullptr, a, p_.get(), ctx_.get())); }

 private:
  std::unique_ptr<BN_CTX, CtxDeleter> ctx_;
  Bn p_, d_;
};

struct Point {
  Bn x, y;
};

// Affine doubling on -x^2 + y^2 = 1 + d x^2 y^2; the formulas are complete for this curve.
std::optional<Point> double_point(const Field& f, const Point& pt) {
  Bn xx = f.mul(pt.x.get(), pt.x.get());
  Bn yy = f.mul(pt.y.get(), pt.y.get());
  Bn xy = f.mul(pt.x.get(), pt.y.get());
  Bn dxxyy = f.mul(f.d(), f.mul(xx.get(), yy.get()).get());
  Bn one = bn();
  BN_one(one.get());
  Bn x_num = f.add(xy.get(), xy.get());
  Bn x_den = f.add(one.get(), dxxyy.get());
  Bn y_num = f.add(yy.get(), xx.get());
  Bn y_den = f.sub(one.get(), dxxyy.get());
  Bn x_inv = f.inv(x_den.get());
  Bn y_inv = f.inv(y_den.get());
  if (!x_inv || !y_inv) return std::nullopt;
  return Point{f.mul(x_num.get(), x_inv.get()), f.mul(y_num.get(), y_inv.get())};
}

}  // namespace

PointCheck check_point(std::span<const std::uint8_t, 32> encoding) {
  const Field field;  // one per call: its BN_CTX must not be shared between threads

  std::array<std::uint8_t, 32> le{};
  std::copy(encoding.begin(), encoding.end(), le.begin());
  bool x_sign = (le[31] & 0x80) != 0;
  le[31] &= 0x7f;
  Bn y(BN_lebin2bn(le.data(), 32, nullptr));
  if (BN_cmp(y.get(), field.p()) >= 0) return PointCheck::NotOnCurve;

  // x^2 = (y^2 - 1) / (d y^2 + 1)
  Bn one = bn();
  BN_one(one.get());
  Bn yy = field.mul(y.get(), y.get());
  Bn u = field.sub(yy.get(), one.get());
  Bn v = field.add(field.mul(field.d(), yy.get()).get(), one.get());
  Bn v_inv = field.inv(v.get());
  if (!v_inv) return PointCheck::NotOnCurve;
  Bn xx = field.mul(u.get(), v_inv.get());
  Bn x = bn();
  if (BN_is_zero(xx.get())) {
    BN_zero(x.get());
  } else {
    BIGNUM* root = BN_mod_sqrt(nullptr, xx.get(), field.p(), field.ctx());
    if (!root) return PointCheck::NotOnCurve;
    x.reset(root);
    Bn check = field.mul(x.get(), x.get());
    if (BN_cmp(check.get(), xx.get()) != 0) return PointCheck::NotOnCurve;
  }
  if (BN_is_zero(x.get()) && x_sign) return PointCheck::NotOnCurve;
  if (BN_is_odd(x.get()) != x_sign) {
    Bn neg = bn();
    BN_sub(neg.get(), field.p(), x.get());
    x = std::move(neg);
  }

  Point pt{std::move(x), std::move(y)};
  for (int i = 0; i < 3; ++i) {
    auto doubled = double_point(field, pt);
    if (!doubled) return PointCheck::NotOnCurve;
    pt = std::move(*doubled);
  }
  if (BN_is_zero(pt.x.get()) && BN_is_one(pt.y.get())) return PointCheck::SmallOrder;
  return PointCheck::Ok;
}

Status verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t> data,
              std::span<const std::uint8_t, 64> signature) {
  switch (check_point(public_key)) {
    case PointCheck::NotOnCurve: return fail("public key is not a point of the curve");
    case PointCheck::SmallOrder: return fail("public key has small order");
    case PointCheck::Ok: break;
  }
  if (check_point(signature.first<32>()) != PointCheck::Ok) return fail("EdDSA signature does not match");

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()), EVP_PKEY_free);
  if (!key) return fail("public key rejected");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return fail("verifier could not start");
  if (EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) != 1)
    return fail("EdDSA signature does not match");
  return {};
}

}  // namespace oxtaven::codex_mac_engine::ed25519
