// The help page against the fake gateway: the questions, the support form, the request list with
// its thread, the automatic read marking, replies (Enter, Shift+Enter, input-method composition)
// and deletion.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { TestApp } from './harness';
import { browserPerFile, openPage, switchLanguage } from './signedIn';

const SHOTS = process.env.OXTAVEN_UI_SCREENSHOTS ?? path.resolve(import.meta.dirname, '../../test-results/screenshots');
const EMAIL = 'help@example.com';

mkdirSync(SHOTS, { recursive: true });
const browser = browserPerFile();

// Waits a while for the element: a loaded machine can take seconds to draw a page.
const text = (locator: Locator) => locator.textContent({ timeout: 5000 }).catch(() => null);
const tab = (page: Page, name: string) => page.getByRole('tab', { name });
const items = (page: Page) => page.locator('.ox-request-item');
const script = (a: TestApp, answer: Record<string, unknown>) =>
  fetch(`${a.gateway.origin}/__test/script`, { method: 'POST', body: JSON.stringify(answer) });
const sent = (a: TestApp, method: string, pattern: RegExp) => a.gateway.requests.filter((r) => r.method === method && pattern.test(r.path));

/** Two requests: an older one, and one with an unread answer from support. */
function seedRequests(a: TestApp) {
  const owner = a.gateway.state.findUser(EMAIL)!.id;
  a.gateway.state.supportRequests.set('r1', {
    id: 'r1',
    user_id: owner,
    subject: '安装失败',
    status: 'resolved',
    updated_at: '2026-03-01T10:00:00',
    unread_count: 0,
    messages: [{ id: 'm1', author_type: 'user', body: '装不上', created_at: '2026-03-01T09:00:00' }],
  });
  a.gateway.state.supportRequests.set('r2', {
    id: 'r2',
    user_id: owner,
    subject: '付款没到账',
    status: 'waiting_user',
    updated_at: '2026-03-02T10:00:00',
    unread_count: 1,
    messages: [
      { id: 'm2', author_type: 'user', body: '付了没到', created_at: '2026-03-02T09:00:00' },
      { id: 'm3', author_type: 'system', body: '订单 o1 已创建', created_at: '2026-03-02T09:10:00' },
      { id: 'm4', author_type: 'admin', body: '请发账单截图', created_at: '2026-03-02T10:00:00' },
    ],
  });
}

/** Signs in with one request of the messages [author, body] and opens its thread. */
async function openThread(messages: readonly (readonly [string, string])[]): Promise<TestApp> {
  const app = await browser.start(EMAIL, (a) => {
    a.gateway.state.supportRequests.set('r3', {
      id: 'r3',
      user_id: a.gateway.state.findUser(EMAIL)!.id,
      subject: '付款没到账',
      status: 'waiting_user',
      updated_at: '2026-03-02T10:00:00',
      unread_count: 1,
      messages: messages.map(([author, body], i) => ({ id: `w${i}`, author_type: author, body, created_at: `2026-03-02T09:1${i}:00` })),
    });
  });
  await app.page.getByRole('button', { name: '我的账号' }).click();
  await app.page.getByRole('button', { name: /^我的消息/ }).click();
  return app;
}

describe('help page', () => {
  it('answers the questions and leads to the contact tab', async () => {
    const app = await browser.start(EMAIL);
    const { page } = app;
    await openPage(page, '帮助中心');
    expect(await tab(page, '常见问题').getAttribute('aria-selected')).toBe('true');
    const questions = page.locator('.ox-faq-entry summary');
    expect(await questions.count()).toBe(8);
    expect(await questions.first().innerText()).toBe('“一次”是怎么计算的？');
    await questions.nth(1).click();
    expect(await page.locator('.ox-faq-entry').nth(1).locator('.ox-faq-answer').innerText()).toBe(
      '注册后赠送 100 次额度，30 天内有效。之后可以邀请好友获得奖励，或购买额度包继续使用。',
    );
    expect(await page.getByRole('complementary', { name: '微信联系客服' }).count()).toBe(1);
    await page.screenshot({ path: path.join(SHOTS, 'help-questions.png') });
    await page.locator('.ox-faq-footer').getByRole('button', { name: '联系客服' }).click();
    expect(await tab(page, '联系客服').getAttribute('aria-selected')).toBe('true');
    await expect.poll(() => text(page.locator('.ox-feedback-card .ox-empty-note'))).toBe('提交反馈后，可以在这里跟踪处理进度和客服回复。');
  });

  it('checks the support form, gives it back after a failure, and sends it once', async () => {
    const app = await browser.start(EMAIL);
    const { page } = app;
    await openPage(page, '帮助中心');
    await tab(page, '联系客服').click();
    const form = page.locator('.ox-contact-form');
    const submit = form.getByRole('button', { name: '发送给我们' });
    expect(await form.getByRole('button', { name: '其他问题' }).getAttribute('aria-pressed')).toBe('true');
    await submit.click();
    expect(await text(form.getByRole('alert'))).toBe('请填写问题描述');
    await page.getByPlaceholder('请简单描述你遇到的问题').fill('  打不开 ChatGPT  ');
    await submit.click();
    expect(await text(form.getByRole('alert'))).toBe('请填写联系方式');
    await page.getByPlaceholder('推荐填写微信号，回复更及时').fill(' wx_me ');
    await form.getByRole('button', { name: '安装 ChatGPT' }).click();

    // A failure gives the form back.
    await script(app, { method: 'POST', path: '/api/support/requests', status: 500, body: { error: { message: 'down' } } });
    await submit.click();
    await expect.poll(() => text(form.getByRole('alert'))).toBe('发送失败，请检查网络后重试');
    expect(await submit.isEnabled()).toBe(true);

    await submit.click();
    await expect.poll(() => text(form.getByRole('status'))).toBe('我们已收到，会尽快联系你');
    expect(await form.getByRole('button', { name: '已发送' }).isDisabled()).toBe(true);
    const posted = sent(app, 'POST', /^\/api\/support\/requests$/).at(-1)!;
    expect(posted.body).toEqual({ kind: 'help', description: '问题类型：安装 ChatGPT\n打不开 ChatGPT', contact: 'wx_me' });
    // The list is reloaded with the new request.
    await expect.poll(() => items(page).count()).toBe(1);
    expect(await text(page.locator('.ox-feedback-card h2'))).toBe('我的反馈 1');
    expect(await text(items(page).locator('.ox-request-status'))).toBe('待处理');

    // The questions tab and back keep what was sent.
    await tab(page, '常见问题').click();
    await tab(page, '联系客服').click();
    expect(await form.getByRole('button', { name: '已发送' }).isDisabled()).toBe(true);
    await form.getByRole('button', { name: '先查看额度和使用记录' }).click();
    await expect.poll(() => text(page.getByRole('heading', { level: 1 }))).toBe('我的额度');
  });

  it('opens the unread thread from 我的消息, marks it read while seen, and replies safely', async () => {
    const app = await browser.start(EMAIL, seedRequests);
    const { page } = app;
    await page.getByRole('button', { name: '我的账号' }).click();
    await page.getByRole('button', { name: /^我的消息/ }).click();
    expect(await tab(page, '联系客服').getAttribute('aria-selected')).toBe('true');
    expect(await page.locator('.ox-topic-switch [aria-pressed="true"]').innerText()).toBe('额度或购买');
    await expect.poll(() => items(page).count()).toBe(2);
    const selected = page.locator('.ox-request-item.is-selected');
    expect(await text(selected.locator('.ox-request-subject'))).toBe('付款没到账');
    expect(await text(selected.locator('.ox-request-status'))).toBe('待你回复');
    expect(await selected.locator('.ox-request-status').getAttribute('data-status')).toBe('waiting_user');
    expect(await selected.locator('.ox-request-last').innerText()).toBe('请发账单截图');
    expect(await selected.getByRole('button', { name: '删除反馈：付款没到账' }).getAttribute('title')).toBe('删除这条反馈');
    const thread = page.locator('.ox-thread-message');
    expect(await thread.evaluateAll((els) => els.map((e) => `${e.className.split(' ')[1]}:${e.querySelector('strong')!.textContent}`))).toEqual([
      'from-user:我',
      'from-system:订单信息',
      'from-support:Oxtaven 客服',
    ]);

    // Seen: marked read with its last message, the badge and the tab dot go.
    await expect.poll(() => sent(app, 'POST', /\/api\/me\/support\/requests\/r2\/read$/).length).toBe(1);
    expect(sent(app, 'POST', /\/read$/)[0].body).toEqual({ messageId: 'm4' });
    await expect.poll(() => page.locator('.ox-tab-dot').count()).toBe(0);
    await expect.poll(() => page.locator('.ox-account-entry .ox-unread-badge').count()).toBe(0);
    await page.screenshot({ path: path.join(SHOTS, 'help-thread.png') });

    const field = page.getByPlaceholder('输入消息，回车发送，Shift+回车换行');
    const sendButton = page.getByRole('button', { name: '发送消息' });
    await field.fill('   ');
    expect(await sendButton.isDisabled()).toBe(true);
    await field.press('Enter');
    await field.fill('截图');
    // Enter while an input method composes, or with Shift, does not send.
    await field.evaluate((el) => {
      el.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
      el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', keyCode: 229, bubbles: true, cancelable: true }));
      el.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true }));
      el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true, cancelable: true }));
    });
    await field.press('Shift+Enter');
    await field.pressSequentially('已发');
    expect(await text(page.locator('.ox-reply-counter'))).toBe('回车发送 · Shift+回车换行 · 5/2000');
    expect(sent(app, 'POST', /\/messages$/)).toHaveLength(0);

    await script(app, { method: 'POST', path: '/api/me/support/requests/r2/messages', status: 409, body: { error: { message: '工单已关闭' } } });
    await field.press('Enter');
    await expect.poll(() => text(page.locator('.ox-reply-form [role="alert"]'))).toBe('工单已关闭');
    expect(await field.inputValue()).toBe('截图\n已发');

    await field.fill('补一句');
    await field.press('Enter');
    await expect.poll(() => field.inputValue()).toBe('');
    expect(sent(app, 'POST', /\/messages$/).at(-1)!.body).toEqual({ body: '补一句' });
    // The answered request moves to the top and stays selected.
    expect(await text(items(page).first().locator('.ox-request-subject'))).toBe('付款没到账');
    expect(await text(selected.locator('.ox-request-subject'))).toBe('付款没到账');
    await items(page).nth(1).locator('.ox-request-open').click();
    expect(await text(selected.locator('.ox-request-subject'))).toBe('安装失败');
    expect(await page.locator('.ox-thread-message').last().innerText()).toContain('装不上');
    await items(page).nth(0).locator('.ox-request-open').click();
    expect(await page.locator('.ox-thread-message').last().innerText()).toContain('补一句');
  });

  it('asks before deleting, falls back to the first request, and reports a failed load and a failed delete', async () => {
    const app = await browser.start(EMAIL, seedRequests);
    const { page } = app;
    // The page's first load fails; the retry brings the list. The layout's own first poll comes
    // before it, and must not take the failure.
    await expect.poll(() => app.gateway.requests.some((r) => r.path === '/api/me/support/requests')).toBe(true);
    await script(app, { method: 'GET', path: '/api/me/support/requests', status: 500, body: 'down' });
    await openPage(page, '帮助中心');
    await tab(page, '联系客服').click();
    await expect.poll(() => text(page.locator('.ox-feedback-card [role="alert"]'))).toMatch(/^暂时无法读取反馈记录，请稍后重试/);
    await page.locator('.ox-feedback-card').getByRole('button', { name: '重试' }).click();
    await expect.poll(() => items(page).count()).toBe(2);
    expect(await page.locator('.ox-feedback-card [role="alert"]').count()).toBe(0);

    await items(page).nth(1).locator('.ox-request-open').click();
    const dialog = page.getByRole('alertdialog', { name: '删除这条反馈？' });
    await items(page).nth(1).getByRole('button', { name: /^删除反馈/ }).click();
    expect(await dialog.innerText()).toContain('删除后不再显示在你的反馈列表中。客服之后回复时，这条反馈会重新出现。');
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);

    await script(app, { method: 'DELETE', path: '/api/me/support/requests/r2', status: 500, body: 'down' });
    await items(page).nth(1).getByRole('button', { name: /^删除反馈/ }).click();
    await dialog.getByRole('button', { name: '删除', exact: true }).click();
    await expect.poll(() => text(page.locator('.ox-feedback-card [role="alert"]'))).toBe('删除失败，请检查网络后重试');
    expect(await items(page).count()).toBe(2);

    await items(page).nth(1).getByRole('button', { name: /^删除反馈/ }).click();
    await dialog.getByRole('button', { name: '删除', exact: true }).click();
    await expect.poll(() => items(page).count()).toBe(1);
    expect(app.gateway.state.supportRequests.has('r2')).toBe(false);
    expect(await text(page.locator('.ox-request-item.is-selected .ox-request-subject'))).toBe('安装失败');
  });
});

describe('help page in other languages', () => {
  it('keeps a request’s subject whole beside the unread badge and the day written out in Japanese and Korean', async () => {
    const app = await browser.start(EMAIL, (a) => {
      seedRequests(a);
      a.gateway.state.supportRequests.set('r3', {
        id: 'r3',
        user_id: a.gateway.state.findUser(EMAIL)!.id,
        subject: 'Payment missing',
        status: 'waiting_user',
        updated_at: '2026-03-02T11:00:00',
        unread_count: 2,
        messages: [{ id: 'm5', author_type: 'admin', body: '请发账单截图', created_at: '2026-03-02T11:00:00' }],
      });
    });
    const { page } = app;
    await openPage(page, '帮助中心');
    await tab(page, '联系客服').click();
    const row = items(page).filter({ hasText: 'Payment missing' });
    await expect.poll(() => row.locator('.ox-unread-badge').count()).toBe(1);
    for (const language of ['ja', 'ko']) {
      await switchLanguage(page, language);
      await expect.poll(() => row.locator('.ox-request-time').textContent()).toMatch(language === 'ja' ? /^2026年3月2日$/ : /^2026년 3월 2일$/);
      // The subject's box shows all of it: nothing is cut off behind an ellipsis.
      expect(await row.locator('.ox-request-subject').evaluate((e) => e.scrollWidth - e.clientWidth), language).toBeLessThanOrEqual(0);
    }
  });

  it('never starts a line of the support topics with their separator, at any width', async () => {
    const { page } = await browser.start(EMAIL);
    await openPage(page, '帮助中心');
    const topics = page.locator('.ox-weixin-support-topics');
    {
      await switchLanguage(page, 'ja');
      await expect.poll(() => topics.locator('[data-ox-shown-beside]').count()).toBe(1);
      // Every width from one item a line up to all on one line: each separator is on the line of the
      // character before it.
      const strays = await topics.evaluate((p: HTMLElement) => {
        const found: string[] = [];
        for (let width = 40; width <= 400; width += 4) {
          p.style.width = `${width}px`;
          const chars: { ch: string; top: number }[] = [];
          const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
            for (let i = 0; i < node.data.length; i += 1) {
              if (/\s/.test(node.data[i])) continue;
              const range = document.createRange();
              range.setStart(node, i);
              range.setEnd(node, i + 1);
              chars.push({ ch: node.data[i], top: range.getBoundingClientRect().top });
            }
          }
          chars.forEach(({ ch, top }, i) => {
            if (ch === '·' && i > 0 && Math.abs(top - chars[i - 1].top) > 2) found.push(`${width}px: ${chars.map((c) => c.ch).join('')}`);
          });
        }
        p.style.width = '';
        return found;
      });
      expect(strays).toEqual([]);
    }
    await switchLanguage(page, 'zh-CN');
  });

  it('shows what people wrote as they wrote it in every language, converted in zh-TW', async () => {
    // Messages that match interface texts, or hold the punctuation the dictionaries space, with the
    // form each takes in zh-TW: Taiwan's words in context, a surname and Traditional text kept.
    const written: [string, string][] = [
      ['订单', '訂單'],
      ['取消', '取消'],
      ['已到账', '已到帳'],
      ['待处理', '待處理'],
      ['第一步：打开微信；第二步：扫码', '第一步：開啟微信；第二步：掃碼'],
      ['会话已过期，审核通过了吗？', '工作階段已過期，審核通過了嗎？'],
      ['请填写发票邮寄地址，按回车键发送', '請填寫發票郵寄地址，按 Enter 鍵傳送'],
      ['干擾項已清除', '干擾項已清除'],
      ['谢谢客服小周', '謝謝客服小周'],
    ];
    const { page } = await openThread(written.map(([body], i) => [i % 2 ? 'admin' : 'user', body]));
    const bodies = () => page.locator('.ox-thread-body').allTextContents();
    const last = () => text(page.locator('.ox-request-last'));
    const authors = () => page.locator('.ox-thread-meta strong').allTextContents();
    const sources = written.map(([body]) => body);
    await expect.poll(bodies).toEqual(sources);
    const zhTWChunk = () => page.evaluate(() => performance.getEntriesByType('resource').filter((r) => /\/zhTWTables-[^/]*\.js$/.test(r.name)).length);

    for (const [language, me] of [['en', 'Me'], ['ja', '自分'], ['ko', '나']]) {
      await switchLanguage(page, language);
      // The interface around the messages is translated; the messages are not.
      await expect.poll(authors, { message: language }).toContain(me);
      expect(await bodies(), language).toEqual(sources);
      expect(await last(), language).toBe(sources.at(-1));
    }
    // Only Traditional Chinese fetches its conversion's tables.
    expect(await zhTWChunk()).toBe(0);

    await switchLanguage(page, 'zh-TW');
    await expect.poll(bodies).toEqual(written.map(([, shown]) => shown));
    expect(await last()).toBe(written.at(-1)![1]);
    expect(await zhTWChunk()).toBe(1);

    await switchLanguage(page, 'zh-CN');
    await expect.poll(bodies).toEqual(sources);
  });

  it('lays a Chinese answer out as Chinese in the Japanese and Korean interfaces', async () => {
    // A long answer with few commas: Japanese or Korean rules would break it only at those.
    const answer = '您好，请在 Codex 里新建一个会话然后重新登录您的账号，再把出现问题时的截图和大概的时间一起发给我们以便技术同事尽快排查处理';
    const { page } = await openThread([['admin', answer]]);
    const body = page.locator('.ox-thread-body');
    await expect.poll(() => text(body)).toBe(answer);
    // The lines the answer takes, and how far its lines reach on average, at a width that wraps it.
    const layout = () =>
      body.evaluate((p) => {
        p.style.width = '300px';
        const range = document.createRange();
        range.selectNodeContents(p);
        const lines = new Map<number, number>();
        for (const box of range.getClientRects()) lines.set(Math.round(box.top), Math.max(lines.get(Math.round(box.top)) ?? 0, box.right));
        const left = p.getBoundingClientRect().left;
        const filled = [...lines.values()].slice(0, -1).map((right) => (right - left) / 300);
        p.style.width = '';
        return { lines: lines.size, filled: Math.min(...filled), font: getComputedStyle(p).fontFamily.split(',')[0] };
      });
    const chinese = await layout();
    expect(chinese.lines).toBeGreaterThan(2);
    expect(await body.getAttribute('lang')).toBe('zh-Hans');

    for (const language of ['ja', 'ko']) {
      await switchLanguage(page, language);
      expect(await text(page.locator('.ox-thread-meta strong')), language).not.toBe('Oxtaven 客服');
      expect([await body.getAttribute('lang'), await layout()], language).toEqual(['zh-Hans', chinese]);
      expect(chinese.filled, language).toBeGreaterThan(0.9);
      // Without its own language the answer would follow the interface's rules and leave lines half empty.
      await body.evaluate((p) => p.removeAttribute('lang'));
      expect((await layout()).lines, language).toBeGreaterThan(chinese.lines);
      await body.evaluate((p) => p.setAttribute('lang', 'zh-Hans'));
    }
    // In Traditional Chinese the answer is converted, and says so.
    await switchLanguage(page, 'zh-TW');
    await expect.poll(() => body.getAttribute('lang')).toBe('zh-Hant');
    expect((await layout()).font).toBe(await page.evaluate(() => getComputedStyle(document.body).fontFamily.split(',')[0]));
  });

  it('writes the thread dates in the language and names the step before a gateway text it cannot translate', async () => {
    const app = await browser.start(EMAIL, seedRequests);
    const { page } = app;
    await page.getByRole('button', { name: '我的账号' }).click();
    await page.getByRole('button', { name: /^我的消息/ }).click();
    await expect.poll(() => items(page).count()).toBe(2);
    // The list's two requests, then the thread's three messages.
    const times = async () => [
      ...(await page.locator('.ox-request-time').allTextContents()).sort(),
      ...(await page.locator('.ox-thread-message time').allTextContents()),
    ];
    await expect.poll(times).toEqual(['2026/03/01', '2026/03/02', '2026/03/02', '2026/03/02', '2026/03/02']);
    await switchLanguage(page, 'en');
    await expect.poll(times).toEqual(['2026-3-1', '2026-3-2', '2026-3-2', '2026-3-2', '2026-3-2']);
    await switchLanguage(page, 'ko');
    await expect.poll(times).toEqual(['2026년 3월 1일', '2026년 3월 2일', '2026년 3월 2일', '2026년 3월 2일', '2026년 3월 2일']);
    // Traditional Chinese writes a list's days as its orders and quota do.
    await switchLanguage(page, 'zh-TW');
    await expect.poll(times).toEqual(['2026年3月1日', '2026年3月2日', '2026年3月2日', '2026年3月2日', '2026年3月2日']);

    await switchLanguage(page, 'en');
    await script(app, { method: 'POST', path: '/api/me/support/requests/r2/messages', status: 409, body: { error: { message: '工单已关闭' } } });
    const field = page.locator('.ox-reply-form textarea');
    await field.fill('截图');
    await field.press('Enter');
    await expect.poll(() => text(page.locator('.ox-reply-form [role="alert"]'))).toBe('Sending your message failed: 工单已关闭');
    // The lead is for readers of other languages only.
    await switchLanguage(page, 'zh-CN');
    await expect.poll(() => text(page.locator('.ox-reply-form [role="alert"]'))).toBe('工单已关闭');
  });
});
