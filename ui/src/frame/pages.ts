import { Gauge, Gift, House, LifeBuoy, MessageCircle, Package, ReceiptText, Settings, type LucideIcon } from 'lucide-react';

/** The eight pages; the frame shows exactly one. */
export type PageId = 'home' | 'purchase' | 'quota' | 'orders' | 'referral' | 'weixin' | 'help' | 'settings';

export interface PageEntry {
  id: PageId;
  label: string;
  /** The sidebar group the button sits under; none for the first item. */
  group: string | null;
  icon: LucideIcon;
}

/** The sidebar's buttons, in order. */
export const PAGES: readonly PageEntry[] = [
  { id: 'home', label: '首页', group: null, icon: House },
  { id: 'purchase', label: '额度包', group: '额度与奖励', icon: Package },
  { id: 'quota', label: '我的额度', group: '额度与奖励', icon: Gauge },
  { id: 'orders', label: '我的订单', group: '额度与奖励', icon: ReceiptText },
  { id: 'referral', label: '邀请有礼', group: '额度与奖励', icon: Gift },
  { id: 'weixin', label: '微信连接', group: '连接与帮助', icon: MessageCircle },
  { id: 'help', label: '帮助中心', group: '连接与帮助', icon: LifeBuoy },
  { id: 'settings', label: '设置', group: '连接与帮助', icon: Settings },
];

/** What the help page opens on. */
export interface HelpContext {
  topic: string;
  /** A prepared problem text for the support form. */
  problem?: string;
  feedback?: boolean;
  requestId?: string;
}

/** navigate(page, help context?): a direct jump; there is no history. */
export type Navigate = (page: PageId, help?: HelpContext) => void;
