// Figures and texts of the two result views.

/** The quota before the purchase: as recorded at submission, else the current less the new calls. */
export const quotaBefore = (recorded: number | null, current: number, calls: number): number =>
  recorded ?? Math.max(0, current - calls);

/** The problem text the exception view hands the help page. */
export const exceptionProblem = (orderId: string, error: string): string =>
  `订单暂未确认到账。\n订单号：${orderId || '暂无'}\n问题说明：${error}`;
