// Which package the checkout starts on, how the list is split, and the pictures of a payment.
import type { BillingPackage, PaymentOrder } from '../../api';
import { findPackage, packageKind, textOf } from '../../shared/packages';

export const DEFAULT_PACKAGE_ID = 'standard_3000';

/** The first that exists of: the order's package, "standard_3000", the first package. */
export function initialPackage(packages: readonly BillingPackage[], order: PaymentOrder | null | undefined): BillingPackage | undefined {
  return findPackage(packages, order?.packageId) ?? findPackage(packages, DEFAULT_PACKAGE_ID) ?? packages[0];
}

/** The two listed sections, in server order; packages of any other kind are not listed. */
export function packageSections(packages: readonly BillingPackage[]) {
  return {
    credit: packages.filter((p) => packageKind(p) === 'credit_package'),
    metered: packages.filter((p) => packageKind(p) === 'metered'),
  };
}

export const DEFAULT_QR_PICTURE = '/payments/wechat-qr-standard-3000.jpg';

/**
 * Whether the window may show a picture from `url`. Pictures come from the embedded set by a path
 * on the program's own origin; the content security policy refuses other hosts' pictures, so such
 * an address is passed over rather than drawn as a broken picture.
 */
export function ownPicture(url: unknown, origin = typeof window === 'undefined' ? undefined : window.location.origin): boolean {
  const text = textOf(url).trim();
  if (!text) return false;
  if (text.startsWith('/')) return !text.startsWith('//') && !text.startsWith('/\\');
  if (!origin || origin === 'null') return false;
  try {
    return new URL(text).origin === origin;
  } catch {
    return false;
  }
}

/** The package's QR picture, else the order's, else the standard one. */
export function paymentQrPicture(pkg: BillingPackage | undefined, order: PaymentOrder | null | undefined, origin?: string): string {
  for (const candidate of [pkg?.manualWechatQrUrl, order?.qrImageUrl]) {
    if (ownPicture(candidate, origin)) return textOf(candidate).trim();
  }
  return DEFAULT_QR_PICTURE;
}

const BILL_EXAMPLE_IDS = new Set(['starter_1000', 'standard_3000', 'pro_10000', 'metered_100', 'metered_200', 'metered_500', 'metered_1000']);

/** The bill-detail example for the selected package, else the order's, else the standard one. */
export function billExamplePicture(pkg: BillingPackage | undefined, order: PaymentOrder | null | undefined): string {
  const id = textOf(pkg?.id) || textOf(order?.packageId) || DEFAULT_PACKAGE_ID;
  const known = BILL_EXAMPLE_IDS.has(id) ? id : DEFAULT_PACKAGE_ID;
  return `/assets/payments/bill-examples/${known.replaceAll('_', '-')}.png`;
}
