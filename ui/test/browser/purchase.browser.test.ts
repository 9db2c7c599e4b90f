// The purchase page against the fake gateway: the package list, an automatically confirmed purchase
// to success, the QR deadline, failed and timed-out order creation, and a proof-mode order through
// the exception view to success.
import { describe, expect, it } from 'vitest';
import { edgeContrasts } from './edges';
import { billing, button, heading, minutesFromNow, ordersOf, scenario, screenshot, script, seedOrders, signedIn, step, text } from './billing';
import { useBrowser, type TestApp } from './harness';
import { switchLanguage } from './signedIn';

const files = useBrowser();

const qr = (a: TestApp) => a.page.getByRole('img', { name: '微信支付二维码' });
const decodedWidth = (a: TestApp, name: string) =>
  a.page.getByRole('img', { name }).evaluate((img: HTMLImageElement) => img.decode().then(() => img.naturalWidth));
const orderRequests = (a: TestApp) => a.gateway.requests.filter((r) => r.method === 'POST' && r.path === '/api/billing/orders');
/** The tops of a result's parts, in the order they stand on the page, by the names given here. */
const resultOrder = (a: TestApp) =>
  a.page.evaluate(() => {
    const parts: [string, string][] = [
      ['result', '.ox-result-hero'],
      ['details', '.ox-checkout-details'],
      ['change', '.ox-quota-change'],
      ['steps', '.ox-checkout-progress'],
    ];
    return parts
      .flatMap(([name, selector]) => {
        const element = document.querySelector(selector);
        return element ? [[name, element.getBoundingClientRect().top] as const] : [];
      })
      .sort((x, y) => x[1] - y[1])
      .map(([name]) => name);
  });

/**
 * Whether each fact tile of a result stands off the page in the dark theme, as measured from the
 * pixels: a tile with no edge of its own differs from the page around it by a ratio of 1.05 at most.
 */
async function tilesStandOff(a: TestApp): Promise<boolean[]> {
  await a.page.emulateMedia({ colorScheme: 'dark' });
  await a.page.waitForTimeout(400);
  const edges = await edgeContrasts(a.page, '.ox-checkout-details > div');
  await a.page.emulateMedia({ colorScheme: 'light' });
  return edges.map((ratio) => ratio >= 1.1);
}

describe('purchase page', () => {
  it('lists the packages and buys one that the gateway confirms by itself', async () => {
    const app = await signedIn(files, '额度包');
    const { page } = app;
    await expect.poll(() => heading(page)).toBe('购买额度包');
    expect(await text(page.locator('.ox-current-quota-figure'))).toBe('100 次');
    const cards = page.locator('.ox-package-card');
    expect(await cards.locator('h3').allTextContents()).toEqual(['轻量包', '标准包', '畅聊包']);
    expect(await cards.nth(1).locator('.ox-package-badge').textContent()).toBe('★ 最受欢迎');
    expect(await cards.nth(2).locator('.ox-package-badge').textContent()).toBe('更划算');
    expect(await cards.locator('.ox-package-icon').evaluateAll((tiles) => tiles.map((t) => t.className))).toEqual([
      'ox-icon-tile is-teal ox-package-icon',
      'ox-icon-tile is-accent ox-package-icon',
      'ox-icon-tile is-violet ox-package-icon',
    ]);
    expect(await cards.nth(1).innerText()).toMatch(/标准包\s+3,000 次\s+¥19\.90\s+有效期 90 天\s+选择标准包/);
    expect(await page.locator('.ox-metered-row').allInnerTexts()).toEqual([expect.stringMatching(/100 次\s+¥ 2\.90\s+选择/), expect.stringMatching(/500 次\s+¥ 12\.90\s+选择/)]);

    await button(page, '选择标准包').click();
    await expect.poll(() => step(page)).toBe('payment');
    await expect.poll(() => heading(page)).toBe('确认并支付');
    expect(await text(page.locator('.ox-page-subtitle'))).toBe('付款后系统会自动核对到账');
    expect(orderRequests(app).map((r) => r.body)).toEqual([{ package_id: 'standard_3000', provider: 'manual_wechat_qr', confirmation_mode: 'receipt_auto' }]);
    expect(await qr(app).getAttribute('src')).toBe('/payments/wechat-qr-standard-3000.jpg');
    expect(await decodedWidth(app, '微信支付二维码')).toBeGreaterThan(0);
    expect(await text(page.locator('.ox-pay-amount'))).toBe('¥ 19.90');
    expect(await page.locator('.ox-checkout-progress').innerText()).toMatch(/✓\s+确认套餐\s+2\s+微信支付$/);

    // The gateway sees the payment; the next poll takes the page to success with the new quota.
    const [order] = ordersOf(app);
    await scenario(app, order.id, 'paid');
    await expect.poll(() => step(page)).toBe('success');
    expect(await text(page.getByRole('img', { name: '购买成功' }))).toBe('');
    await expect.poll(() => text(page.locator('.ox-quota-change-figures'))).toBe('购买前100→当前可用3,100');
    expect(await page.locator('.ox-checkout-details').innerText()).toMatch(/本次购买\s+标准包\s+新增额度\s+\+3,000次\s+支付金额\s+¥19\.90\s+有效期\s+90天/);

    await button(page, '继续购买额度包').click();
    await expect.poll(() => step(page)).toBe('packages');
  });

  it('expires the QR at the settlement time, regenerates the order, and defers without waiting', async () => {
    const app = await signedIn(files, '额度包', (a) => billing(a, { settlement_ms: 4_000 }));
    const { page } = app;
    // A metered package has no QR of its own: the order's picture is shown.
    await page.locator('.ox-metered-row').first().getByRole('button', { name: '选择' }).click();
    await expect.poll(() => step(page)).toBe('payment');
    expect(await qr(app).getAttribute('src')).toBe('/assets/payments/qr-codes/metered-100.jpg');
    // Less than 3 s of the 4 s settlement remain for the QR.
    await expect.poll(() => text(page.locator('.ox-pay-expired strong')), { timeout: 6_000 }).toBe('付款码已过期，请勿继续付款');
    expect(await qr(app).count()).toBe(0);
    expect(await text(page.locator('.ox-pay-status-line'))).toBe('正在等待付款核对结果');

    await billing(app, { settlement_ms: 30 * 60_000 });
    await button(page, '未付款，重新生成订单').click();
    await expect.poll(() => qr(app!).count()).toBe(1);
    expect(orderRequests(app).map((r) => (r.body as { package_id: string }).package_id)).toEqual(['metered_100', 'metered_100']);
    // The old order stays at the gateway.
    expect(ordersOf(app)).toHaveLength(2);

    await script(app, { method: 'POST', path: `/api/billing/orders/${ordersOf(app)[1].id}/defer`, status: 200, body: {}, delayMs: 3_000 });
    await button(page, '稍后再付').click();
    await expect.poll(() => step(page), { timeout: 1_000 }).toBe('packages');
  });

  it('shows why an order could not be created, including the 15 s time-out', async () => {
    const app = await signedIn(files, '额度包', (a) =>
      script(a, { method: 'POST', path: '/api/billing/orders', status: 503, body: { error: { message: '支付通道维护中' } } }),
    );
    const { page } = app;
    await button(page, '选择畅聊包').click();
    await expect.poll(() => heading(page)).toBe('订单未生成');
    expect(await page.getByRole('alert').innerText()).toMatch(/暂时无法生成订单\s+支付通道维护中/);

    await page.clock.install();
    await script(app, { method: 'POST', path: '/api/billing/orders', status: 200, body: {}, delayMs: 60_000 });
    await button(page, '重新生成订单').click();
    await expect.poll(() => text(page.locator('.ox-creating-card strong'))).toBe('正在生成订单');
    expect(await text(page.locator('.ox-page-subtitle'))).toBe('已选择畅聊包，正在生成订单');
    await page.clock.fastForward(15_500);
    await expect.poll(() => text(page.getByRole('alert').locator('p'))).toBe('创建订单超时，请检查网络后重试');
    await expect.poll(() => heading(page)).toBe('订单未生成');

    await button(page, '重新生成订单').click();
    await expect.poll(() => step(page)).toBe('payment');
    await expect.poll(() => text(page.locator('.ox-order-summary strong'))).toBe('畅聊包');
  });

  it('takes a proof-mode order through the exception view and on to success', async () => {
    let orderId = '';
    const app = await signedIn(files, '我的订单', async (a) => {
      [orderId] = await seedOrders(a, [{ package_id: 'pro_10000', confirmation_mode: 'proof', expires_at: minutesFromNow(30) }]);
      await billing(a, { proof_outcome: 'reject', proof_reasons: ['截图金额与订单不一致', '缺少交易单号'] });
    });
    const { page } = app;
    await button(page, '继续支付').click();
    await expect.poll(() => step(page)).toBe('payment');
    expect(await text(page.locator('.ox-page-subtitle'))).toBe('完成付款并提交账单截图，额度确认后自动到账');
    expect(await page.locator('.ox-checkout-progress').innerText()).toMatch(/微信支付\s+3\s+提交确认$/);
    expect(await page.getByRole('img', { name: '微信账单详情示例' }).getAttribute('src')).toBe('/assets/payments/bill-examples/pro-10000.png');
    expect(await decodedWidth(app, '微信账单详情示例')).toBe(750);
    expect(await qr(app).getAttribute('src')).toBe('/payments/wechat-qr-pro-10000.jpg');

    const submit = button(page, '我已付款，提交确认');
    const upload = page.locator('.ox-proof-upload input[type=file]');
    expect(await submit.isDisabled()).toBe(true);
    await upload.setInputFiles({ name: 'bill.png', mimeType: 'image/png', buffer: screenshot(40) });
    const preview = page.getByRole('img', { name: '已选择的微信账单截图' });
    await expect.poll(() => preview.getAttribute('src')).toMatch(/^data:image\/png;base64,/);
    const first = await preview.getAttribute('src');
    // The input is cleared, so the same file can be chosen again; another file replaces the preview.
    expect(await upload.inputValue()).toBe('');
    await upload.setInputFiles({ name: 'bill.png', mimeType: 'image/png', buffer: screenshot(200) });
    await expect.poll(() => preview.getAttribute('src')).not.toBe(first);
    expect(await submit.isDisabled()).toBe(true);
    await page.getByLabel('我已确认付款金额和套餐信息无误').check();
    await submit.click();
    await expect.poll(() => heading(page)).toBe('正在确认付款');
    await expect.poll(() => step(page)).toBe('exception');
    await expect.poll(() => heading(page)).toBe('购买结果');
    expect(await page.getByRole('img', { name: '付款暂未确认' }).count()).toBe(1);
    const proofRequests = app.gateway.requests.filter((r) => r.path === `/api/billing/orders/${orderId}/proof`);
    expect((proofRequests[0].body as { proof_image_base64: string }).proof_image_base64).toMatch(/^data:image\/png;base64,/);
    expect(await page.locator('.ox-checkout-details').innerText()).toMatch(/畅聊包\s+10,000次额度\s+支付金额\s+¥49\.90/);
    expect(await resultOrder(app)).toEqual(['result', 'steps', 'details']);
    expect(await tilesStandOff(app)).toEqual([true, true, true]);

    // Upload again: this time the proof waits for review, and the gateway then confirms it.
    await billing(app, { proof_outcome: 'review' });
    await button(page, '重新上传账单截图').click();
    await expect.poll(() => step(page)).toBe('payment');
    await submit.click();
    await expect.poll(() => step(page)).toBe('confirming');
    await expect.poll(() => ordersOf(app!)[0].status).toBe('confirming');
    await scenario(app, orderId, 'paid');
    await expect.poll(() => step(page)).toBe('success');
    await expect.poll(() => text(page.locator('.ox-quota-change-figures'))).toBe('购买前100→当前可用10,100');
    expect(await text(page.locator('.ox-result-hero p'))).toBe('10,000 次额度已到账，现在可以继续畅聊了');
    // Success: what was bought and what it changed, then the steps that got there.
    expect(await resultOrder(app)).toEqual(['result', 'details', 'change', 'steps']);
    expect(await tilesStandOff(app)).toEqual([true, true, true, true]);
  });
});

describe('purchase page in other languages', () => {
  it('names a top-up once, writes prices one way, and reads the proof steps as sentences', async () => {
    const app = await signedIn(files, '我的订单', (a) =>
      seedOrders(a, [{ package_id: 'metered_100', confirmation_mode: 'proof', expires_at: minutesFromNow(30) }]),
    );
    const { page } = app;
    await button(page, '继续支付').click();
    await expect.poll(() => step(page)).toBe('payment');
    await switchLanguage(page, 'en');
    const summary = page.locator('.ox-order-summary');
    await expect.poll(() => text(summary.locator('strong'))).toBe('100-call top-up');
    expect(await summary.locator('.ox-order-summary-text span').first().innerText()).toBe('100 calls');
    expect(await text(summary.locator('.ox-order-summary-price'))).toBe('¥2.90');
    // No hard break inside a sentence, and each sentence of the privacy line ends with its stop.
    const steps = page.locator('.ox-pay-aside li span');
    expect(await steps.nth(1).innerText()).toBe("In your WeChat bills, open this transaction's details");
    expect(await steps.nth(2).innerText()).toBe('Upload the bill screenshot, submit it, and wait for the credits to arrive');
    expect(await page.locator('.ox-proof-privacy').innerText()).toMatch(/^The screenshot is used only to confirm this payment\.\s+We keep your privacy safe\.$/);
    await switchLanguage(page, 'ko');
    await expect.poll(() => page.locator('.ox-purchase').innerText()).toContain('WeChat Pay');
    // Korean writes the count against its counter, also where the figure and the unit are two texts.
    expect(await summary.locator('.ox-order-summary-text span').allInnerTexts()).toEqual(['100회', '유효기간 365일']);
    expect(await page.locator('.ox-purchase').innerText()).not.toContain('위챗');
    // Chinese keeps its two lines.
    await switchLanguage(page, 'zh-CN');
    await expect.poll(() => steps.nth(2).innerText()).toBe('上传账单截图，提交后\n等待确认到账');

    await button(page, '重新选择').click();
    await expect.poll(() => step(page)).toBe('packages');
    await switchLanguage(page, 'en');
    await expect.poll(() => page.locator('.ox-package-price, .ox-metered-price').allTextContents()).toEqual(['¥9.90', '¥19.90', '¥49.90', '¥ 2.90', '¥ 12.90']);
    await switchLanguage(page, 'ko');
    await expect.poll(() => page.locator('.ox-package-calls, .ox-metered-calls').allInnerTexts()).toEqual(['1,000회', '3,000회', '10,000회', '100회', '500회']);
  });

  it('names the failed step before a gateway text the language cannot translate', async () => {
    const app = await signedIn(files, '额度包', (a) =>
      script(a, { method: 'POST', path: '/api/billing/orders', status: 503, body: { error: { message: '支付通道维护中' } } }),
    );
    const { page } = app;
    await button(page, '选择畅聊包').click();
    await expect.poll(() => heading(page)).toBe('订单未生成');
    await switchLanguage(page, 'en');
    await expect.poll(() => text(page.getByRole('alert').locator('p'))).toBe('Could not create the order: 支付通道维护中');
    await switchLanguage(page, 'ja');
    // Japanese lines carry invisible marks between phrases.
    await expect.poll(async () => (await text(page.getByRole('alert').locator('p')))?.replaceAll('\u200b', '')).toBe('注文の作成に失敗しました：支付通道维护中');
  });
});
