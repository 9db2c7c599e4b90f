import { describe, expect, it } from 'vitest';
import { codeCountdown, codeDigits, codeProblem, isEmailAddress, submitProblem, type CardFields } from './rules';

const fields = (f: Partial<CardFields>): CardFields => ({
  identifier: 'me@example.com',
  password: 'secret',
  confirmation: 'secret',
  registrationCode: '123456',
  resetCode: '',
  ...f,
});

describe('sign-in card checks', () => {
  it.each([
    ['a@b.c', true],
    ['  a@b.c  ', true],
    ['a@b.c.d', true],
    ['a@b', false],
    ['a b@c.d', false],
    ['a@@b.c', false],
    ['@b.c', false],
    ['a@b.', false],
  ])('%j is an e-mail address: %s', (text, ok) => expect(isEmailAddress(text)).toBe(ok));

  it.each([
    ['12ab34cd5678', '123456'],
    ['一2三4', '24'],
  ])('code field %j keeps %j', (typed, kept) => expect(codeDigits(typed)).toBe(kept));

  it.each([
    [300, 60],
    [0, 1],
    [45, 45],
    ['30', 30],
    [undefined, 60],
  ])('a lifetime of %j counts down from %i', (lifetime, seconds) => expect(codeCountdown(lifetime)).toBe(seconds));

  it.each([
    ['login', { identifier: ' ' }, '请输入邮箱'],
    ['login', { identifier: 'nope' }, '请输入有效的邮箱地址'],
    ['login', { password: '' }, '请输入密码'],
    ['login', { confirmation: '', registrationCode: '' }, null],
    ['register', { confirmation: '' }, '请再次输入密码'],
    ['register', { confirmation: 'other' }, '两次输入的密码不一致'],
    ['register', { registrationCode: '12345' }, '请输入 6 位邮箱验证码'],
    ['register', { password: '1' , confirmation: '1' }, null],
    ['reset', { identifier: 'nope', resetCode: '12345' }, '请输入 6 位邮箱验证码'],
    ['reset', { resetCode: '123456', password: '1234567' }, '新密码至少需要 8 位'],
    ['reset', { identifier: '', resetCode: '123456', password: '12345678' }, null],
  ] as const)('%s with %j: %s', (mode, f, problem) => expect(submitProblem(mode, fields(f))).toBe(problem));

  it('names the right address problem before a code is sent', () => {
    expect(codeProblem('register', 'x')).toBe('请输入有效的邮箱地址');
    expect(codeProblem('reset', 'x')).toBe('请输入注册时使用的邮箱地址');
    expect(codeProblem('reset', 'a@b.c')).toBeNull();
  });
});
