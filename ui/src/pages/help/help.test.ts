import { describe, expect, it } from 'vitest';
import { enterSends, messagesOf, selectionIn, shouldMarkRead, statusLabel, supportRequest, withRead, withReplied } from './requests';

describe('support requests', () => {
  it.each([
    ['open', '待处理'],
    ['viewed', '待处理'],
    ['in_progress', '处理中'],
    ['waiting_user', '待你回复'],
    ['resolved', '已解决'],
    ['closed', '已解决'],
    ['archived', ''],
    ['toString', ''],
    [undefined, ''],
  ])('status %s reads %s', (status, label) => expect(statusLabel(status)).toBe(label));

  it('names each message by its author and skips entries that are no messages', () => {
    const request = {
      messages: [
        { id: 1, author_type: 'admin', body: 'a', created_at: 't' },
        { id: 'm2', author_type: 'system', body: 'b' },
        { id: 'm3', author_type: 'customer', body: 'c' },
        'junk',
        null,
      ],
    };
    expect(messagesOf(request).map((m) => [m.id, m.author, m.body])).toEqual([
      ['1', 'support', 'a'],
      ['m2', 'system', 'b'],
      ['m3', 'user', 'c'],
    ]);
    expect(messagesOf({ messages: 'none' })).toEqual([]);
  });

  it('checks the form and builds the request with the topic in front', () => {
    expect(supportRequest('quota', '  ', 'wx')).toBe('请填写问题描述');
    expect(supportRequest('quota', '付款没到账', ' ')).toBe('请填写联系方式');
    expect(supportRequest('install', '  装不上 \n', ' wx_id ')).toEqual({ kind: 'help', description: '问题类型：安装 ChatGPT\n装不上', contact: 'wx_id' });
  });

  it('puts a replied request on top, and keeps or falls back the selection', () => {
    const list = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
    expect(withReplied(list, { id: 'b', status: 'open' }).map((r) => r.id)).toEqual(['b', 'a', 'c']);
    expect(selectionIn(list, 'c')).toBe('c');
    expect(selectionIn(list, 'gone')).toBe('a');
    expect(selectionIn(list, null)).toBe('a');
    expect(selectionIn([], 'c')).toBeNull();
  });

  it('marks read only a visible, seen request with unread messages and a last message', () => {
    const unread = { id: 'a', unread_count: 2, messages: [{ id: 'm1' }] };
    expect(shouldMarkRead(unread, true, true)).toBe(true);
    expect(shouldMarkRead(unread, false, true)).toBe(false);
    expect(shouldMarkRead(unread, true, false)).toBe(false);
    expect(shouldMarkRead({ ...unread, unread_count: 0 }, true, true)).toBe(false);
    expect(shouldMarkRead({ ...unread, messages: [] }, true, true)).toBe(false);
    expect(shouldMarkRead(undefined, true, true)).toBe(false);
  });

  it('clears the unread count only while the last message is still the one marked', () => {
    const list = [{ id: 'a', unread_count: 2, messages: [{ id: 'm1' }] }, { id: 'b', unread_count: 1, messages: [{ id: 'm9' }] }];
    expect(withRead(list, 'a', 'm1').map((r) => r.unread_count)).toEqual([0, 1]);
    expect(withRead(list, 'a', 'm0').map((r) => r.unread_count)).toEqual([2, 1]);
  });

  it('sends on Enter without Shift unless an input method is composing', () => {
    const enter = { key: 'Enter', shiftKey: false };
    expect(enterSends(enter, false)).toBe(true);
    expect(enterSends({ ...enter, shiftKey: true }, false)).toBe(false);
    expect(enterSends(enter, true)).toBe(false);
    expect(enterSends({ ...enter, isComposing: true }, false)).toBe(false);
    expect(enterSends({ ...enter, keyCode: 229 }, false)).toBe(false);
    expect(enterSends({ key: 'a', shiftKey: false }, false)).toBe(false);
  });
});
