// Layout at the window's default size (1200 × 800), measured in the page: what a view scrolls to,
// the computed styles that make a piece look as meant, and how many lines a label takes.
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { billing, button, minutesFromNow, ordersOf, scenario, screenshot, seedOrders, signedIn, step } from './billing';
import { useBrowser, type TestApp } from './harness';
import { signedInApp } from './signedIn';

const files = useBrowser();

/** The lines the element's text runs onto (text nodes only, so icons and pictures do not count). */
function lineCount(locator: Locator): Promise<number> {
  return locator.evaluate((element) => {
    const tops: number[] = [];
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent?.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const rect of range.getClientRects()) if (rect.width > 0) tops.push(rect.top);
    }
    const lineHeight = parseFloat(getComputedStyle(element).fontSize) * 0.8;
    return tops.sort((a, b) => a - b).filter((top, i, all) => i === 0 || top - all[i - 1] > lineHeight).length;
  });
}

/** The buttons on screen with a one-line label (no line break of their own) that run onto more lines. */
function wrappedButtons(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    for (const button of document.querySelectorAll<HTMLElement>('button')) {
      if (!button.checkVisibility() || button.innerText.includes('\n') || !button.innerText.trim()) continue;
      const tops: number[] = [];
      const walker = document.createTreeWalker(button, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const rect of range.getClientRects()) if (rect.width > 0) tops.push(rect.top);
      }
      const lineHeight = parseFloat(getComputedStyle(button).fontSize) * 0.8;
      const lines = tops.sort((a, b) => a - b).filter((top, i, all) => i === 0 || top - all[i - 1] > lineHeight).length;
      if (lines > 1) out.push(button.innerText);
    }
    return out;
  });
}

/** A CSS colour as the page computes it, e.g. `var(--ds-danger)` in the element's own context. */
const computedColour = (locator: Locator, value: string) =>
  locator.evaluate((element, v) => {
    const probe = document.createElement('span');
    probe.style.color = v;
    element.appendChild(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  }, value);

/** How far the element's top sits below the top of the content area (negative: scrolled out above). */
const topInContent = (page: Page, selector: string) =>
  page.evaluate((s) => {
    const element = document.querySelector(s);
    const content = document.querySelector('.ox-content');
    if (!element || !content) return null;
    return Math.round(element.getBoundingClientRect().top - content.getBoundingClientRect().top);
  }, selector);

/** Whether the element lies wholly within the content area's visible part. */
const inContentView = (page: Page, selector: string) =>
  page.evaluate((s) => {
    const box = document.querySelector(s)!.getBoundingClientRect();
    const view = document.querySelector('.ox-content')!.getBoundingClientRect();
    return box.top >= view.top - 1 && box.bottom <= view.bottom + 1;
  }, selector);

const scrollContentToEnd = (page: Page) => page.evaluate(() => document.querySelector('.ox-content')!.scrollTo(0, 1e6));
const contentScrollTop = (page: Page) => page.evaluate(() => Math.round(document.querySelector('.ox-content')!.scrollTop));

const inEnglish = (a: TestApp) => a.context.addInitScript(() => localStorage.setItem('oxtaven_ui_language_v1', 'en'));

describe('sign-in and restore', () => {
  it('draws the sign-in problem line in the danger colour and styles the remember box', async () => {
    const app = await files.startApp();
    const { page } = app;
    app.gateway.state.addUser('user@example.com', 'pw');
    await app.open();
    const message = page.locator('.ox-signin-message');
    await page.getByLabel('邮箱', { exact: true }).fill('user@example.com');
    await page.getByLabel('密码', { exact: true }).fill('wrong');
    await button(page, '登录').click();
    await expect.poll(() => message.textContent()).not.toBe('');
    expect(await message.evaluate((e) => getComputedStyle(e).color)).toBe(await computedColour(message, 'var(--ds-danger)'));

    const check = page.locator('.ds-check');
    expect(await check.evaluate((e) => [getComputedStyle(e).alignItems, getComputedStyle(e).columnGap])).toEqual(['center', '6px']);
    const box = check.locator('input');
    expect(await box.evaluate((e) => getComputedStyle(e).accentColor)).toBe(await computedColour(check, 'var(--ds-accent)'));
    expect(await box.boundingBox()).toMatchObject({ width: 16, height: 16 });
  });

  it('marks a restore that cannot connect with an icon badge, not a bare "!"', async () => {
    const app = await files.startApp();
    const { page, gateway, bridge } = app;
    const device = gateway.state.newDevice(gateway.state.addUser('user@example.com', 'pw'));
    bridge.rememberedSession = {
      session: { userId: device.user_id, deviceId: device.device_id, deviceToken: device.device_token, displayToken: '••••', accountEmail: null },
      lastUsedAt: Date.now(),
    };
    await fetch(`${gateway.origin}/__test/script`, { method: 'POST', body: JSON.stringify({ method: 'GET', path: '/api/me/state', drop: true }) });
    await app.open();
    const mark = page.locator('.ox-restore-mark');
    await expect.poll(() => mark.count()).toBe(1);
    expect(await mark.textContent()).toBe('');
    expect(await mark.locator('svg').count()).toBe(1);
    expect(await mark.evaluate((e) => [getComputedStyle(e).borderRadius, getComputedStyle(e).backgroundColor !== 'rgba(0, 0, 0, 0)'])).toEqual(['50%', true]);
  });
});

describe('home', () => {
  it('draws the account switch popover opaque and above the tiles', async () => {
    const app = files.keep(await signedInApp(files.browser, 'user@example.com'));
    const { page } = app;
    await button(page, '切换账号').click();
    const popover = page.getByRole('dialog', { name: '切换 ChatGPT 使用的账号' });
    await expect.poll(() => popover.count()).toBe(1);
    // Wait for the entrance to end: an element fading in is see-through until it has.
    await expect.poll(() => popover.evaluate((e) => e.getAnimations({ subtree: true }).filter((a) => a.playState === 'running').length)).toBe(0);
    expect(await popover.evaluate((e) => getComputedStyle(e).backgroundColor)).toMatch(/^rgb\(/);
    // What lies under the popover's lower part (over the tiles) is the popover itself.
    const box = (await popover.boundingBox())!;
    expect(await page.evaluate(([x, y]) => Boolean(document.elementFromPoint(x, y)?.closest('.ox-account-popover')), [box.x + box.width / 2, box.y + box.height - 12])).toBe(true);
  });

  it('keeps the offline notice’s switch button on one line', async () => {
    const app = files.keep(
      await signedInApp(files.browser, 'user@example.com', async ({ bridge, context }) => {
        bridge.answer('probe_openai_config_direct', () => false);
        bridge.answer('codex_account_status', () => ({ mode: 'own', ownLogin: true, ownAccountName: null }));
        await context.addInitScript(() => localStorage.setItem('oxtaven_chatgpt_account_v1', 'own'));
      }),
    );
    const { page } = app;
    await button(page, '打开 ChatGPT').click();
    await page.getByRole('alertdialog').getByRole('button', { name: '仍然打开' }).click();
    const notice = page.locator('.ox-offline-notice');
    await expect.poll(() => notice.count()).toBe(1);
    expect(await lineCount(notice.getByRole('button', { name: '切换到 Oxtaven 额度' }))).toBe(1);
  });
});

describe('purchase', () => {
  it('keeps each metered package’s calls and price on one line', async () => {
    const app = await signedIn(files, '额度包');
    const rows = app.page.locator('.ox-metered-row');
    await expect.poll(() => rows.count()).toBe(2);
    for (const row of await rows.all()) {
      expect(await lineCount(row.locator('.ox-metered-calls'))).toBe(1);
      expect(await lineCount(row.locator('.ox-metered-price'))).toBe(1);
    }
  });

  it('numbers the three steps of the proof payment help', async () => {
    const app = await signedIn(files, '我的订单', (a) => seedOrders(a, [{ package_id: 'pro_10000', confirmation_mode: 'proof', expires_at: minutesFromNow(30) }]));
    const { page } = app;
    await button(page, '继续支付').click();
    await expect.poll(() => step(page)).toBe('payment');
    const list = page.locator('.ox-pay-aside ol');
    expect(await list.evaluate((e) => getComputedStyle(e).listStyleType)).toBe('decimal');
    expect(await list.locator('li').evaluateAll((items) => items.map((li) => getComputedStyle(li).display))).toEqual(['list-item', 'list-item', 'list-item']);
  });

  it('opens the confirming and exception steps at their top', async () => {
    let orderId = '';
    const app = await signedIn(files, '我的订单', async (a) => {
      [orderId] = await seedOrders(a, [{ package_id: 'pro_10000', confirmation_mode: 'proof', expires_at: minutesFromNow(30) }]);
      await billing(a, { proof_outcome: 'review' });
    });
    const { page } = app;
    await button(page, '继续支付').click();
    await expect.poll(() => step(page)).toBe('payment');
    await page.locator('.ox-proof-upload input[type=file]').setInputFiles({ name: 'bill.png', mimeType: 'image/png', buffer: screenshot(90) });
    await page.getByLabel('我已确认付款金额和套餐信息无误').check();
    await scrollContentToEnd(page);
    expect(await contentScrollTop(page)).toBeGreaterThan(0);
    await button(page, '我已付款，提交确认').click();
    await expect.poll(() => step(page)).toBe('confirming');
    expect(await contentScrollTop(page)).toBe(0);
    expect(await topInContent(page, '.ox-purchase h1')).toBeGreaterThanOrEqual(0);

    await expect.poll(() => ordersOf(app)[0].status).toBe('confirming');
    await scrollContentToEnd(page);
    expect(await contentScrollTop(page)).toBeGreaterThan(0);
    await scenario(app, orderId, 'reupload_required');
    await expect.poll(() => step(page)).toBe('exception');
    expect(await contentScrollTop(page)).toBe(0);
    expect(await topInContent(page, '.ox-purchase h1')).toBeGreaterThanOrEqual(0);
  });
});

describe('help', () => {
  it('scrolls 我的消息 to the request list once it has loaded', async () => {
    const app = files.keep(
      await signedInApp(files.browser, 'help@example.com', (a) => {
        const owner = a.gateway.state.findUser('help@example.com')!.id;
        for (let i = 1; i <= 4; i += 1) {
          a.gateway.state.supportRequests.set(`r${i}`, {
            id: `r${i}`,
            user_id: owner,
            subject: `问题 ${i}`,
            status: 'waiting_user',
            updated_at: `2026-03-0${i}T10:00:00`,
            unread_count: i === 4 ? 1 : 0,
            messages: [
              { id: `m${i}a`, author_type: 'user', body: '付了没到', created_at: `2026-03-0${i}T09:00:00` },
              { id: `m${i}b`, author_type: 'admin', body: '请发账单截图', created_at: `2026-03-0${i}T09:30:00` },
            ],
          });
        }
      }),
    );
    const { page, gateway } = app;
    // The page's own read of the list comes late, as on a slow network.
    await fetch(`${gateway.origin}/__test/script`, { method: 'POST', body: JSON.stringify({ method: 'GET', path: '/api/me/support/requests', delayMs: 1500 }) });
    await button(page, '我的账号').click();
    await page.getByRole('button', { name: /^我的消息/ }).click();
    await expect.poll(() => page.locator('.ox-request-item').count()).toBe(4);
    // The card is scrolled to (all of it fits, so the page's end brings in all of it).
    await expect.poll(() => inContentView(page, '.ox-feedback-card')).toBe(true);
  });
});

describe('English', () => {
  it('fits every one-line button label on one line on each page', async () => {
    const app = files.keep(await signedInApp(files.browser, 'user@example.com', inEnglish));
    const { page } = app;
    await expect.poll(() => page.locator('html').getAttribute('lang')).toBe('en');
    const pages = page.locator('.ox-nav-item');
    const wrapped: string[] = [];
    for (let i = 0; i < (await pages.count()); i += 1) {
      await pages.nth(i).click();
      await expect.poll(() => pages.nth(i).getAttribute('aria-current')).toBe('page');
      await expect.poll(() => page.locator('.ox-content h1').count()).toBe(1);
      wrapped.push(...(await wrappedButtons(page)).map((label) => `${i}: ${label}`));
    }
    expect(wrapped).toEqual([]);
  });
});
