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

/** The seven packages that have pictures of their own in the embedded set. */
const PICTURED_IDS = new Set(['starter_1000', 'standard_3000', 'pro_10000', 'metered_100', 'metered_200', 'metered_500', 'metered_1000']);

/** A package id as it appears in its pictures' names ("pro_10000" gives "pro-10000"). */
const pictureName = (id: string) => id.replaceAll('_', '-');

/**
 * The package's QR picture, else the order's, else the standard one. An address the window cannot
 * show (another host's) stands for the payment code of its package, so it gives that package's own
 * embedded picture, and only a package without one passes on down the list.
 */
export function paymentQrPicture(pkg: BillingPackage | undefined, order: PaymentOrder | null | undefined, origin?: string): string {
  const candidates: [unknown, unknown][] = [
    [pkg?.manualWechatQrUrl, pkg?.id],
    [order?.qrImageUrl, order?.packageId],
  ];
  for (const [url, packageId] of candidates) {
    if (!textOf(url).trim()) continue;
    if (ownPicture(url, origin)) return textOf(url).trim();
    const id = textOf(packageId);
    if (PICTURED_IDS.has(id)) return `/payments/wechat-qr-${pictureName(id)}.jpg`;
  }
  return DEFAULT_QR_PICTURE;
}

/** The bill-detail example for the selected package, else the order's, else the standard one. */
export function billExamplePicture(pkg: BillingPackage | undefined, order: PaymentOrder | null | undefined): string {
  const id = textOf(pkg?.id) || textOf(order?.packageId) || DEFAULT_PACKAGE_ID;
  const known = PICTURED_IDS.has(id) ? id : DEFAULT_PACKAGE_ID;
  return `/assets/payments/bill-examples/${pictureName(known)}.png`;
}
