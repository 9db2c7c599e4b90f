// The orders page against the fake gateway: labels and the rules of what each row offers, copying
// an order number, deletion one by one and in management mode, loading failures and the refresh.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { button, heading, minutesFromNow, ordersOf, scenario, script, seedOrders, signedIn, step, text } from './billing';
import { useBrowser } from './harness';
import { switchLanguage } from './signedIn';

const files = useBrowser();

const row = (page: Page, id: string) => page.locator(`tr[data-order="${id}"]`);
const rowCount = (page: Page) => page.locator('tr.ox-order-row').count();
const dialog = (page: Page) => page.getByRole('alertdialog');

describe('orders page', () => {
  it('labels each order and offers continue, contact or delete by the rules', async () => {
    let ids: string[] = [];
    const app = await signedIn(files, '我的订单', async (a) => {
      const auto = { confirmation_mode: 'receipt_auto', status: 'pending_payment' };
      ids = await seedOrders(a, [
        { ...auto, payment_expired: true, expires_at: minutesFromNow(-4) }, // 0: timed out 4 min ago
        { ...auto, payment_expired: true, expires_at: minutesFromNow(-6) }, // 1: timed out 6 min ago
        { status: 'confirming' }, // 2
        { status: 'confirming', review_status: 'suspended', review_reason: '截图与订单不符' }, // 3
        { status: 'reupload_required', package_id: 'starter_1000' }, // 4
        { package_id: 'gone_5000', credits: 5000, amount_cents: 2990, created_at: '2026-03-07T09:05:00' }, // 5: unlisted package
        { status: 'pending_payment', expires_at: minutesFromNow(-1) }, // 6: proof order past its expiry
        { status: 'paid', review_status: 'frozen' }, // 7
      ]);
      for (const [index, name] of [[8, 'paid'], [9, 'refunded'], [10, 'historical_match'], [11, 'expired']] as const) {
        [ids[index]] = await seedOrders(a, [{}]);
        await scenario(a, ids[index], name);
      }
    });
    const { page } = app;
    await expect.poll(() => rowCount(page)).toBe(12);
    await expect.poll(() => heading(page)).toBe('我的订单');
    expect(await text(page.locator('.ox-orders-count'))).toBe('12');

    // Every row at once: its label, what it offers, and whether it has a delete button.
    const table = await page.locator('tr.ox-order-row').evaluateAll((rows) =>
      rows.map((r) => ({
        id: r.getAttribute('data-order'),
        label: r.querySelector('.ox-order-status')?.textContent,
        offers: (r.querySelector('.ox-order-actions') as HTMLElement).innerText.trim(),
        deletable: r.querySelector('[aria-label^="删除订单 "]') !== null,
      })),
    );
    const byId = new Map(table.map((r) => [r.id, r]));
    const column = <K extends keyof (typeof table)[number]>(key: K) => ids.map((id) => byId.get(id)?.[key]);
    expect(column('label')).toEqual(['已超时', '已超时', '确认中', '审核未通过', '需重新上传', '待支付', '未支付', '已冻结', '已到账', '已退款', '已匹配到之前的付款', '已过期']);
    expect(column('offers')).toEqual(['查看进度', '查看进度', '', '联系客服', '重新上传', '继续支付', '', '联系客服', '', '', '', '']);
    expect(column('deletable')).toEqual([false, true, false, true, true, true, true, true, true, true, true, true]);
    expect(await row(page, ids[3]).locator('.ox-order-status').getAttribute('class')).toBe('ox-order-status is-warn');
    expect(await text(row(page, ids[3]).locator('.ox-order-note'))).toBe('截图与订单不符');

    // The unlisted package is named by its calls; the time is the long date-time.
    expect(await row(page, ids[5]).innerText()).toMatch(/5,000 次额度\s+5,000 次\s+订单号\s+\S+\s+复制\s+2026年3月7日 09:05\s+¥29\.90/);

    // Copy with the clipboard, then with the fall-back when the clipboard is missing.
    await app.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const copy = row(page, ids[5]).locator('.ox-copy-button');
    expect(await copy.getAttribute('aria-label')).toBe('复制订单号');
    await copy.click();
    await expect.poll(() => copy.getAttribute('aria-label')).toBe('订单号已复制');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(ids[5]);
    await expect.poll(() => text(copy), { timeout: 3_000 }).toBe('复制');
    await page.evaluate(() => Object.defineProperty(navigator, 'clipboard', { value: undefined }));
    await copy.click();
    await expect.poll(() => text(copy)).toBe('已复制');

    // Contact opens the help page's form on the quota topic with the order described.
    await row(page, ids[3]).getByRole('button', { name: '联系客服' }).click();
    const quotaTopic = page.getByRole('group', { name: '问题类型' }).getByRole('button', { name: '额度或购买' });
    await expect.poll(() => quotaTopic.getAttribute('aria-pressed')).toBe('true');
    expect(await page.getByRole('textbox', { name: '问题描述' }).inputValue()).toContain(ids[3]);
  });

  it('deletes one order, then the selected ones, and leaves management mode when the list is empty', async () => {
    let ids: string[] = [];
    const app = await signedIn(files, '我的订单', async (a) => {
      ids = await seedOrders(a, [{ status: 'paid' }, { status: 'refunded' }, { status: 'confirming' }, { status: 'expired' }]);
    });
    const { page } = app;
    await expect.poll(() => rowCount(page)).toBe(4);

    await row(page, ids[0]).getByRole('button', { name: `删除订单 ${ids[0]}` }).click();
    expect(await text(dialog(page).getByRole('heading'))).toBe('删除这笔订单？');
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog(page).count()).toBe(0);
    await row(page, ids[0]).getByRole('button', { name: `删除订单 ${ids[0]}` }).click();
    await script(app, { method: 'POST', path: '/api/billing/orders/delete', delayMs: 3_000 });
    await button(page, '删除').click();
    await expect.poll(() => text(dialog(page).getByRole('button', { name: '正在删除…' }))).toBe('正在删除…');
    // While deleting, Escape does not cancel.
    await page.keyboard.press('Escape');
    expect(await dialog(page).count()).toBe(1);
    await expect.poll(() => rowCount(page)).toBe(3);
    expect(await dialog(page).count()).toBe(0);

    // A failed deletion says so and closes the dialog.
    await row(page, ids[1]).getByRole('button', { name: `删除订单 ${ids[1]}` }).click();
    await script(app, { method: 'POST', path: '/api/billing/orders/delete', status: 500, body: {} });
    await button(page, '删除').click();
    await expect.poll(() => text(page.locator('.ox-orders-problem'))).toBe('删除失败，请检查网络后重试');
    expect(await dialog(page).count()).toBe(0);
    expect(await rowCount(page)).toBe(3);

    await button(page, '管理').click();
    expect(await page.getByLabel(`选择订单 ${ids[2]}`).isDisabled()).toBe(true);
    await button(page, '全选').click();
    expect(await text(page.locator('.ox-orders-bar > span'))).toBe('已选 2 笔');
    expect(await page.getByLabel('全选订单').isChecked()).toBe(true);
    await button(page, '删除所选').click();
    expect(await text(dialog(page).getByRole('heading'))).toBe('删除选中的 2 笔订单？');
    await button(page, '删除').click();
    await expect.poll(() => rowCount(page)).toBe(1);
    expect(ordersOf(app).map((o) => o.id)).toEqual([ids[2]]);
    // The confirming order remains, so management mode stays; nothing is selected.
    expect(await text(page.locator('.ox-orders-bar > span'))).toBe('已选 0 笔');
    expect(await button(page, '删除所选').isDisabled()).toBe(true);

    // Once the last order can be deleted, deleting every order ends management mode.
    await scenario(app, ids[2], 'refunded');
    await expect.poll(() => page.getByLabel(`选择订单 ${ids[2]}`).isDisabled(), { timeout: 8_000 }).toBe(false);
    await button(page, '全选').click();
    await button(page, '删除所选').click();
    await button(page, '删除').click();
    await expect.poll(() => text(page.locator('.ox-orders-state p'))).toBe('还没有充值订单');
    expect(await button(page, '完成').count()).toBe(0);
    expect(await button(page, '管理').count()).toBe(0);
    await button(page, '去购买额度包').click();
    await expect.poll(() => step(page)).toBe('packages');
  });

  it('retries a failed load, refreshes every 5 s, and resumes an order or says it cannot', async () => {
    let ids: string[] = [];
    const app = await signedIn(files, '我的订单', async (a) => {
      ids = await seedOrders(a, [{ confirmation_mode: 'receipt_auto', expires_at: minutesFromNow(30) }]);
      await script(a, { method: 'GET', path: '/api/billing/orders', status: 500, body: {} });
    });
    const { page } = app;
    await expect.poll(() => text(page.getByRole('alert').locator('p'))).toBe('暂时无法读取订单，请稍后重试');
    await button(page, '重试').click();
    await expect.poll(() => rowCount(page)).toBe(1);

    const [added] = await seedOrders(app, [{ status: 'paid' }]);
    await expect.poll(() => row(page, added).count(), { timeout: 8_000 }).toBe(1);

    await script(app, { method: 'GET', path: `/api/billing/orders/${ids[0]}`, status: 500, body: {}, delayMs: 600 });
    await row(page, ids[0]).getByRole('button', { name: '查看进度' }).click();
    await expect.poll(() => text(row(page, ids[0]).locator('.ox-order-actions .ds-button'))).toBe('正在打开…');
    await expect.poll(() => text(page.locator('.ox-orders-problem'))).toBe('暂时无法打开这笔订单，请稍后重试');

    await row(page, ids[0]).getByRole('button', { name: '查看进度' }).click();
    await expect.poll(() => step(page)).toBe('payment');
    expect(await text(page.locator('.ox-page-subtitle'))).toBe('付款后系统会自动核对到账');
    // A paid order resumed from the list opens on success.
    await scenario(app, ids[0], 'paid');
    await expect.poll(() => step(page)).toBe('success');
  });
});

describe('orders page layout', () => {
  it('stands every delete icon at one x, and every row’s button at one right edge, whatever the button', async () => {
    const app = await signedIn(files, '我的订单', async (a) => {
      const auto = { confirmation_mode: 'receipt_auto', status: 'pending_payment' };
      await seedOrders(a, [
        { ...auto, payment_expired: true, expires_at: minutesFromNow(-4) }, // 查看进度, kept
        { status: 'confirming', review_status: 'suspended' }, // 联系客服
        { status: 'reupload_required' }, // 重新上传
        {}, // 继续支付
        { status: 'pending_payment', expires_at: minutesFromNow(-1) }, // nothing to offer
      ]);
    });
    const { page } = app;
    await expect.poll(() => rowCount(page)).toBe(5);
    const places = await page.locator('.ox-order-actions').evaluateAll((cells) =>
      cells.map((cell) => ({
        icon: cell.querySelector('[aria-label^="删除订单 "]')?.getBoundingClientRect().left,
        button: cell.querySelector('.ds-button')?.getBoundingClientRect().right,
      })),
    );
    const icons = new Set(places.flatMap((p) => (p.icon === undefined ? [] : [Math.round(p.icon)])));
    const buttons = new Set(places.flatMap((p) => (p.button === undefined ? [] : [Math.round(p.button)])));
    expect(places.filter((p) => p.icon !== undefined)).toHaveLength(4);
    expect(places.filter((p) => p.button !== undefined)).toHaveLength(4);
    expect([icons.size, buttons.size]).toEqual([1, 1]);
  });
});

describe('orders page in other languages', () => {
  it('writes every date and price in the one form of the language', async () => {
    let ids: string[] = [];
    const app = await signedIn(files, '我的订单', async (a) => {
      ids = await seedOrders(a, [{ created_at: '2026-03-07T09:05:00' }, { created_at: '2026-12-14T16:30:00' }]);
    });
    const { page } = app;
    await expect.poll(() => rowCount(page)).toBe(2);
    const cells = (selector: string) => Promise.all(ids.map((id) => text(row(page, id).locator(selector))));
    expect(await cells('.ox-order-time')).toEqual(['2026年3月7日 09:05', '2026年12月14日 16:30']);
    await switchLanguage(page, 'en');
    await expect.poll(() => cells('.ox-order-time')).toEqual(['2026-3-7 09:05', '2026-12-14 16:30']);
    expect(await cells('.ox-order-amount')).toEqual(['¥19.90', '¥19.90']);
    await switchLanguage(page, 'ko');
    await expect.poll(() => cells('.ox-order-time')).toEqual(['2026년 3월 7일 09:05', '2026년 12월 14일 16:30']);
    await switchLanguage(page, 'ja');
    await expect.poll(() => cells('.ox-order-time')).toEqual(['2026年3月7日 09:05', '2026年12月14日 16:30']);
  });
});
