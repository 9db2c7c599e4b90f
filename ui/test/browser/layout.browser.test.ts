// Layout at the window's default size (1200 × 800), measured in the page: what a view scrolls to,
// the computed styles that make a piece look as meant, and how many lines a label takes.
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { EMAIL, billing, button, minutesFromNow, nav, ordersOf, scenario, screenshot, seedOrders, signedIn, step } from './billing';
import { useBrowser, type TestApp } from './harness';
import { signedInApp, switchLanguage } from './signedIn';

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

const inLanguage = (language: string) => (a: TestApp) =>
  a.context.addInitScript((code) => localStorage.setItem('oxtaven_ui_language_v1', code), language);

/** Whether a computed colour is drawn without any transparency. */
const opaque = (colour: string) => /^rgb\(/.test(colour) || /^rgba\(.*,\s*1\)$/.test(colour);

const setTheme = (page: Page, theme: 'light' | 'dark') => page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);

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
    // The page draws the box itself, in the theme's surface: the system's own box stays white in the dark.
    await setTheme(page, 'dark');
    expect(await box.evaluate((e) => [getComputedStyle(e).appearance, getComputedStyle(e).backgroundColor])).toEqual([
      'none',
      await computedColour(check, 'var(--ds-surface-solid)'),
    ]);
  });

  it('lines the sign-up password and its confirmation up with the e-mail box in every language', async () => {
    const app = await files.startApp();
    await app.open();
    const { page } = app;
    await page.getByRole('button', { name: '切换到注册' }).click();
    const fields = page.locator('.ox-signin-form input:is([name="identifier"], [name="password"], [name="confirmation"])');
    await expect.poll(() => fields.count()).toBe(3);
    for (const language of ['zh-CN', 'zh-TW', 'en', 'ja', 'ko']) {
      await switchLanguage(page, language);
      await expect.poll(() => page.locator('html').getAttribute('lang')).toBe(language);
      // Each box's left and right edge: the show-password toggles' words differ, the boxes do not.
      const [email, ...passwords] = await fields.evaluateAll((inputs) => inputs.map((i) => [Math.round(i.getBoundingClientRect().left), Math.round(i.getBoundingClientRect().right)]));
      expect(passwords, language).toEqual([email, email]);
    }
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

describe('frame', () => {
  it('draws the unread badge readable in the dark and the sign-out dialog on a surface nothing shows through', async () => {
    const app = files.keep(
      await signedInApp(files.browser, 'user@example.com', (a) => {
        const owner = a.gateway.state.findUser('user@example.com')!.id;
        a.gateway.state.supportRequests.set('r1', {
          id: 'r1',
          user_id: owner,
          subject: '问题',
          status: 'waiting_user',
          updated_at: '2026-03-01T10:00:00',
          unread_count: 2,
          messages: [{ id: 'm1', author_type: 'admin', body: '请发账单截图', created_at: '2026-03-01T09:30:00' }],
        });
      }),
    );
    const { page } = app;
    const badge = page.locator('.ox-account-entry .ox-unread-badge');
    await expect.poll(() => badge.count()).toBe(1);
    await setTheme(page, 'dark');
    // White text on the danger fill, not on the light danger ink that dark text uses.
    expect(await badge.evaluate((e) => getComputedStyle(e).backgroundColor)).toBe(await computedColour(badge, 'var(--ds-danger-fill)'));

    await button(page, '我的账号').click();
    await page.locator('.ox-account-panel').getByRole('button', { name: '退出登录' }).click();
    const dialog = page.getByRole('alertdialog');
    await expect.poll(() => dialog.count()).toBe(1);
    for (const theme of ['dark', 'light'] as const) {
      await setTheme(page, theme);
      expect(opaque(await dialog.evaluate((e) => getComputedStyle(e).backgroundColor))).toBe(true);
      expect(await dialog.evaluate((e) => [getComputedStyle(e).backdropFilter, getComputedStyle(e).opacity])).toEqual(['none', '1']);
    }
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
    // The notice spans the home's column rather than squeezing its text into a narrow one.
    expect((await notice.boundingBox())!.width).toBeGreaterThanOrEqual(480);
    expect(await lineCount(notice.locator('span'))).toBeLessThanOrEqual(2);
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

  it('numbers the proof payment help, spaces the help link’s icon, inks the defer button and darkens the example bill', async () => {
    const app = await signedIn(files, '我的订单', (a) => seedOrders(a, [{ package_id: 'pro_10000', confirmation_mode: 'proof', expires_at: minutesFromNow(30) }]));
    const { page } = app;
    await button(page, '继续支付').click();
    await expect.poll(() => step(page)).toBe('payment');
    const list = page.locator('.ox-pay-aside ol');
    expect(await list.evaluate((e) => getComputedStyle(e).listStyleType)).toBe('decimal');
    expect(await list.locator('li').evaluateAll((items) => items.map((li) => getComputedStyle(li).display))).toEqual(['list-item', 'list-item', 'list-item']);

    // "?查看购买帮助": the icon keeps the explainer's 4 px from the words.
    const gap = await button(page, '查看购买帮助').evaluate((link) => {
      const words = [...link.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent!.trim())!;
      const range = document.createRange();
      range.selectNodeContents(words);
      return range.getBoundingClientRect().left - link.querySelector('svg')!.getBoundingClientRect().right;
    });
    expect(gap).toBeGreaterThanOrEqual(4);

    // "稍后付款" is a secondary action as enabled as any: full ink, not the footer's muted grey.
    const defer = button(page, '稍后付款');
    const example = page.getByRole('img', { name: '微信账单详情示例' });
    for (const theme of ['light', 'dark'] as const) {
      await setTheme(page, theme);
      expect(await defer.evaluate((e) => [getComputedStyle(e).color, getComputedStyle(e).opacity]), theme).toEqual([await computedColour(defer, 'var(--ds-ink)'), '1']);
      // The example bill is drawn light; the dark theme shows it in a dark form.
      expect(await example.evaluate((e) => getComputedStyle(e).filter), theme).toMatch(theme === 'light' ? /^none$/ : /invert/);
    }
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

describe('orders', () => {
  it('keeps the table header above scrolled rows, its cells in their rows, English lines whole and the card in the window', async () => {
    const many = Array.from({ length: 14 }, (_, i) => ({ package_id: 'pro_10000', confirmation_mode: 'proof', status: 'expired', expires_at: minutesFromNow(-60 - i) }));
    const app = files.keep(
      await signedInApp(files.browser, EMAIL, async (a) => {
        await inLanguage('en')(a);
        await seedOrders(a, many);
      }),
    );
    const { page } = app;
    // The fourth page of the sidebar, 我的订单, by place: its label is English here.
    await page.locator('.ox-nav-item').nth(3).click();
    const rows = page.locator('.ox-order-row');
    await expect.poll(() => rows.count()).toBe(14);
    await expect.poll(() => rows.evaluateAll((all) => all.flatMap((r) => r.getAnimations()).filter((a) => a.playState === 'running').length)).toBe(0);
    await button(page, 'Manage').click();
    await expect.poll(() => page.locator('.ox-orders-bar').count()).toBe(1);

    // The card ends inside the content area: the rows scroll in it, the page itself does not.
    const content = await page.evaluate(() => {
      const view = document.querySelector('.ox-content')!;
      const card = document.querySelector('.ox-orders-card')!.getBoundingClientRect();
      return { overflow: view.scrollHeight - view.clientHeight, below: Math.round(card.bottom - view.getBoundingClientRect().bottom) };
    });
    expect(content.overflow).toBeLessThanOrEqual(1);
    expect(content.below).toBeLessThanOrEqual(0);

    // Each cell of a row starts where its row does.
    const offsets = await rows.first().evaluate((row) => [...row.children].map((cell) => Math.round(cell.getBoundingClientRect().top - row.getBoundingClientRect().top)));
    expect(offsets.every((o) => o === 0)).toBe(true);

    // English labels, order numbers and dates stay on one line.
    for (const cell of await page.locator('.ox-orders-table th').all()) expect(await lineCount(cell)).toBeLessThanOrEqual(1);
    expect(await lineCount(rows.first().locator('.ox-order-number'))).toBe(1);
    expect(await lineCount(rows.first().locator('.ox-order-time'))).toBe(1);

    // Scrolled, what is drawn at the header's place is the header, on a fill nothing shows through.
    await page.locator('.ox-orders .ox-table-body').evaluate((e) => e.scrollTo(0, 90));
    const head = page.locator('.ox-orders-table th').nth(2);
    expect(opaque(await head.evaluate((e) => getComputedStyle(e).backgroundColor))).toBe(true);
    const box = (await head.boundingBox())!;
    expect(await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('th') !== null, [box.x + 4, box.y + box.height / 2])).toBe(true);
  });
});

describe('purchase steps', () => {
  it('marks a step done with a check and puts its state under its name, clear of the next step', async () => {
    const app = await signedIn(files, '我的订单', async (a) => {
      await seedOrders(a, [{ package_id: 'pro_10000', confirmation_mode: 'proof', expires_at: minutesFromNow(30) }]);
      await billing(a, { proof_outcome: 'review' });
    });
    const { page } = app;
    await button(page, '继续支付').click();
    await expect.poll(() => step(page)).toBe('payment');
    await page.locator('.ox-proof-upload input[type=file]').setInputFiles({ name: 'bill.png', mimeType: 'image/png', buffer: screenshot(90) });
    await page.getByLabel('我已确认付款金额和套餐信息无误').check();
    await button(page, '我已付款，提交确认').click();
    await expect.poll(() => step(page)).toBe('confirming');
    const steps = page.locator('.ox-checkout-progress li');
    await expect.poll(() => steps.count()).toBe(3);
    expect(await steps.locator('.ox-checkout-progress-marker').allTextContents()).toEqual(['✓', '2', '3']);
    const layout = await steps.evaluateAll((items) =>
      items.map((li) => {
        const box = (s: string) => li.querySelector(s)!.getBoundingClientRect();
        return { label: box('.ox-checkout-progress-label'), note: box('.ox-checkout-progress-note'), marker: box('.ox-checkout-progress-marker') };
      }),
    );
    for (const [i, item] of layout.entries()) {
      expect(item.note.top).toBeGreaterThanOrEqual(item.label.bottom - 1);
      if (i + 1 < layout.length) expect(layout[i + 1].marker.left - Math.max(item.note.right, item.label.right)).toBeGreaterThanOrEqual(16);
    }
  });
});

describe('settings', () => {
  it('draws the ChatGPT account card as the other cards, its heading in line with theirs', async () => {
    const app = files.keep(await signedInApp(files.browser, 'user@example.com'));
    const { page } = app;
    await nav(page).getByRole('button', { name: '设置', exact: true }).click();
    const account = page.locator('.ox-account-card');
    await expect.poll(() => account.count()).toBe(1);
    const look = (card: Locator) =>
      card.evaluate((e) => {
        const style = getComputedStyle(e);
        const heading = e.querySelector('h2')!;
        return {
          padding: style.padding,
          radius: style.borderRadius,
          background: `${style.backgroundImage} ${style.backgroundColor}`,
          border: `${style.borderTopWidth} ${style.borderTopColor}`,
          headingLeft: Math.round(heading.getBoundingClientRect().left),
          headingFont: getComputedStyle(heading).font,
        };
      });
    const appearance = await look(page.locator('.ox-settings-card').first());
    expect(appearance.padding).toBe('24px');
    expect(await look(account)).toEqual(appearance);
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

describe('every language', () => {
  const OFFER = { rid: 7, currentVersion: '0.1.24', version: '0.1.25', notes: '修复微信连接偶尔断开的问题', date: null };
  // The first family of the body's font: each language's own CJK font comes before the Simplified
  // Chinese one, and languages with Latin punctuation take it from a Latin font.
  const FIRST_FONT: Record<string, string> = {
    'zh-CN': 'Noto Sans SC Variable',
    'zh-TW': 'PingFang TC',
    en: 'Oxtaven Latin Punctuation',
    ja: 'Hiragino Sans',
    ko: 'Oxtaven Latin Punctuation',
  };

  for (const language of ['zh-CN', 'zh-TW', 'en', 'ja', 'ko']) {
    it(`fits every one-line button label and the sidebar's lines in ${language}`, async () => {
      const app = files.keep(
        await signedInApp(files.browser, 'user@example.com', async (a) => {
          await inLanguage(language)(a);
          a.bridge.answerShell('updater.check', () => OFFER);
        }),
      );
      const { page } = app;
      await expect.poll(() => page.locator('html').getAttribute('lang')).toBe(language);
      expect(await page.evaluate(() => getComputedStyle(document.body).fontFamily.split(',')[0].trim().replace(/["']/g, ''))).toBe(FIRST_FONT[language]);
      // Korean breaks between words; Japanese between the phrases the translator marks, without a
      // last character alone.
      const breaking = await page.evaluate(() => [getComputedStyle(document.body).wordBreak, getComputedStyle(document.body).textWrapStyle]);
      if (language === 'ko') expect(breaking[0]).toBe('keep-all');
      if (language === 'ja') expect(breaking).toEqual(['keep-all', 'pretty']);

      // The update card's two buttons: each label whole on one line, neither stretched to the other's height.
      const actions = page.locator('.ox-update-card-actions .ds-button');
      await expect.poll(() => actions.count()).toBe(2);
      for (const action of await actions.all()) expect(await lineCount(action)).toBe(1);
      const [primary, later] = [(await actions.nth(0).boundingBox())!, (await actions.nth(1).boundingBox())!];
      expect(Math.abs(primary.height - later.height)).toBeLessThanOrEqual(1);

      // Put off, the card gives way to the version line, which stays inside the sidebar.
      await actions.nth(1).click();
      const version = page.locator('.ox-version-button');
      await expect.poll(() => version.count()).toBe(1);
      if (language === 'en') expect(await version.innerText()).toMatch(/^Oxtaven v\S+ · Check for updates$/);
      const edges = await page.evaluate(() => {
        const line = document.querySelector('.ox-version-button')!.getBoundingClientRect();
        const side = document.querySelector('.ox-sidebar')!;
        const inner = side.getBoundingClientRect().right - parseFloat(getComputedStyle(side).paddingRight);
        return { right: line.right, inner, scroll: line.width < (document.querySelector('.ox-version-button') as HTMLElement).scrollWidth };
      });
      expect(edges.right).toBeLessThanOrEqual(edges.inner + 0.5);
      expect(edges.scroll).toBe(false);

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
  }

  it("draws Han characters in each language's own shapes, and none as a missing-glyph box", async () => {
    const app = await files.startApp();
    await app.open();
    const { page } = app;
    await expect.poll(() => page.locator('.ox-signin-card').count()).toBe(1);
    // One fixed box over everything, so that two drawings compare pixel for pixel.
    const draw = async (language: string, text: string) => {
      await page.evaluate(async ([lang, sample]) => {
        document.documentElement.lang = lang;
        let box = document.getElementById('glyph-sample');
        if (!box) {
          box = document.createElement('div');
          box.id = 'glyph-sample';
          box.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647;width:240px;height:96px;overflow:hidden;' +
            'font-size:80px;line-height:96px;background:#fff;color:#000;animation:none;transition:none';
          document.body.appendChild(box);
        }
        box.textContent = sample;
        await document.fonts.load(`80px ${getComputedStyle(box).fontFamily}`, sample);
        await document.fonts.ready;
      }, [language, text]);
      return (await page.locator('#glyph-sample').screenshot({ animations: 'disabled' })).toString('base64');
    };
    // Two code points no font draws give the same box: the missing glyph.
    const missing = await draw('zh-CN', '\u{10FFFD}\u{10FFFD}\u{10FFFD}');
    expect(await draw('zh-CN', '\u{10FFFC}\u{10FFFC}\u{10FFFC}')).toBe(missing);
    for (const language of ['zh-CN', 'zh-TW', 'en', 'ja', 'ko']) {
      expect(await draw(language, '这这这'), `这 in ${language}`).not.toBe(await draw(language, '\u{10FFFD}\u{10FFFD}\u{10FFFD}'));
    }
    // 直, 骨 and 誤 take different shapes in Japan, Taiwan and mainland China.
    const simplified = await draw('zh-CN', '直骨誤');
    expect(await draw('ja', '直骨誤'), 'Japanese shapes').not.toBe(simplified);
    expect(await draw('zh-TW', '直骨誤'), 'Traditional Chinese shapes').not.toBe(simplified);
  });

  it('draws an English apostrophe narrow, not as a full-width CJK mark', async () => {
    const app = await files.startApp();
    await inLanguage('en')(app);
    await app.open();
    const { page } = app;
    await expect.poll(() => page.locator('html').getAttribute('lang')).toBe('en');
    const widths = await page.evaluate(async () => {
      await document.fonts.ready;
      const measure = (text: string) => {
        const span = document.createElement('span');
        span.textContent = text;
        document.body.appendChild(span);
        const width = span.getBoundingClientRect().width;
        span.remove();
        return width;
      };
      return { mark: measure('\u2019'), size: parseFloat(getComputedStyle(document.body).fontSize) };
    });
    expect(widths.mark).toBeLessThan(widths.size * 0.5);
  });
});
