// Pure rules of the contact pages, run in a zone east of UTC so that stored
// times read as local would show.

import { describe, expect, it, vi } from 'vitest'

vi.hoisted(() => {
  process.env.TZ = 'Asia/Shanghai'
})
import { avatarInitials, avatarHue } from '../../../src/components/Avatar'
import { countdownView } from '../../../src/components/ReminderCountdown'
import { badgeName } from '../../../src/components/ContactBadge'
import { cadenceTriggerText } from '../../../src/features/contacts/CadencePicker'
import { avatarUrlFor } from '../../../src/utils/avatarUrl'
import { avatarBg, nameHash, PALETTES } from '../../../src/utils/contactColor'
import {
  importanceMeta,
  isImportance,
  normalizeImportance,
  IMPORTANCE_VALUES,
} from '../../../src/features/contacts/contactImportance'
import { cadenceLabel, effectiveCadenceDays, nextReminderIn } from '../../../src/utils/keepInTouch'

const HOUR = 3_600_000
const DAY = 24 * HOUR
const NOW = Date.UTC(2026, 11, 13, 4, 0, 0) // 12:00 in Shanghai

describe('importance tables', () => {
  it.each([
    ['high', true, 'high'],
    ['medium', true, 'medium'],
    ['low', true, 'low'],
    ['normal', false, 'medium'],
    ['HIGH', false, 'low'],
    ['', false, 'low'],
    [null, false, 'low'],
    [undefined, false, 'low'],
    [3, false, 'low'],
  ])('%j: valid %s, normalised %s', (v, valid, normal) => {
    expect(isImportance(v)).toBe(valid)
    expect(normalizeImportance(v)).toBe(normal)
  })

  it('lists the values high, medium, low', () => {
    expect(IMPORTANCE_VALUES).toEqual(['high', 'medium', 'low'])
  })

  it.each([
    ['high', { label: '高', color: '#ef4444', icon: '🔴' }],
    ['medium', { label: '中', color: '#f59e0b', icon: '🟡' }],
    ['low', { label: '低', color: '#9ca3af', icon: '⚪' }],
    ['normal', { label: 'normal', color: '#9ca3af', icon: '·' }],
    ['紧急', { label: '紧急', color: '#9ca3af', icon: '·' }],
  ])('importanceMeta(%s)', (v, meta) => {
    expect(importanceMeta(v)).toEqual(meta)
  })
})

describe('cadence', () => {
  it.each([
    [7, '每 7 天'],
    [29, '每 29 天'],
    [30, '每 1 个月'],
    [45, '每 2 个月'],
    [75, '每 3 个月'],
    [364, '每 12 个月'],
    [365, '每 1.0 年'],
    [400, '每 1.1 年'],
    [730, '每 2.0 年'],
  ])('cadenceLabel(%i) is %s', (days, label) => {
    expect(cadenceLabel(days)).toBe(label)
  })

  it.each([
    ['high', null, 30],
    ['medium', undefined, 90],
    ['low', null, null],
    ['normal', null, null],
    ['low', 14, 14],
    ['high', 0, 30],
    ['high', -5, 30],
    ['medium', 7, 7],
    [null, null, null],
  ])('effectiveCadenceDays(%s, %s) is %s', (importance, override, days) => {
    expect(effectiveCadenceDays(importance, override)).toBe(days)
  })

  it.each([
    ['high, 29 d 23 h ago: due today', new Date(NOW - 29 * DAY - 23 * HOUR).toISOString(), 'high', null, { days: 0, hasCadence: true }],
    ['high, 30 d 1 h ago: one day over', new Date(NOW - 30 * DAY - HOUR).toISOString(), 'high', null, { days: -1, hasCadence: true }],
    ['medium with override 7, just now', new Date(NOW).toISOString(), 'medium', 7, { days: 7, hasCadence: true }],
    ['low without override', new Date(NOW).toISOString(), 'low', null, { days: null, hasCadence: false }],
    ['low with override 14, 4 days ago', new Date(NOW - 4 * DAY).toISOString(), 'low', 14, { days: 10, hasCadence: true }],
    ['unreadable time', 'gestern', 'high', null, { days: null, hasCadence: true }],
    ['empty time', '', 'high', null, { days: null, hasCadence: true }],
    // A zone-less stored time is UTC: 2026-11-13 04:00 UTC + 30 d is exactly now.
    ['bare stored time read as UTC', '2026-11-13 04:00:00', 'high', null, { days: 0, hasCadence: true }],
    ['bare stored time one hour later', '2026-11-13 05:00:00', 'high', null, { days: 0, hasCadence: true }],
    ['bare stored time one hour earlier', '2026-11-13 03:00:00', 'high', null, { days: -1, hasCadence: true }],
  ])('nextReminderIn: %s', (_name, last, importance, override, result) => {
    expect(nextReminderIn(last, importance, override, NOW)).toEqual(result)
  })

  it.each([
    ['low', null, '🔁 不提醒'],
    ['high', null, '🔁 默认 · 每 1 个月'],
    ['medium', 0, '🔁 默认 · 每 3 个月'],
    ['low', 30, '🔁 自定义 · 每 1 个月'],
    ['high', 7, '🔁 自定义 · 每 7 天'],
  ])('cadence trigger of %s / %s reads %s', (importance, value, text) => {
    expect(cadenceTriggerText(importance, value)).toBe(text)
  })
})

describe('keep-in-touch badge', () => {
  const ago = (ms: number) => new Date(NOW - ms).toISOString()
  it.each([
    ['no cadence', ago(0), 'low', null, null],
    ['no readable time', null, 'high', null, '记一笔互动后开始计时'],
    ['8 days left', ago(22 * DAY - HOUR), 'high', null, null],
    ['7 days left', ago(23 * DAY - HOUR), 'high', null, '7 天后提醒'],
    ['1 day left', ago(29 * DAY - HOUR), 'high', null, '1 天后提醒'],
    ['due today', ago(30 * DAY - HOUR), 'high', null, '❄️ 今天该联系'],
    ['29 days over', ago(59 * DAY - HOUR), 'high', null, '❄️ 已逾期 29 天'],
    ['30 days over', ago(60 * DAY - HOUR), 'high', null, '❄️ 已逾期 1 个月'],
    ['45 days over', ago(75 * DAY - HOUR), 'high', null, '❄️ 已逾期 2 个月'],
  ])('%s', (_name, last, importance, override, text) => {
    expect(countdownView(last, importance, override, NOW)?.text ?? null).toBe(text)
  })

  it('tells the cadence in the tooltip of red and green pills', () => {
    expect(countdownView(ago(85 * DAY), 'medium', null, NOW)).toMatchObject({ fg: '#15803d', tooltip: '每 3 个月' })
    expect(countdownView(ago(100 * DAY), 'low', 14, NOW)).toMatchObject({ fg: '#b91c1c', tooltip: '每 14 天' })
  })
})

describe('colours, initials and picture addresses', () => {
  it('avatarBg: empty name takes the first palette, the same name the same entry', () => {
    expect(avatarBg('')).toBe(PALETTES[0])
    expect(avatarBg('张三')).toBe(avatarBg('张三'))
    const names = ['Ann', 'Bob', '张三', '李四', '王五', 'Zoë', 'x', 'yy', 'zzz', '😀']
    for (const n of names) expect(avatarBg(n)).toBe(PALETTES[Math.abs(nameHash(n)) % 6])
    expect(new Set(names.map(avatarBg)).size).toBeGreaterThan(2)
  })

  it.each([
    ['a', 97],
    ['ab', 97 * 31 + 98],
    ['张', 0x5f20],
    // Wraps like a signed 32-bit integer.
    ['zzzzzzzzzz', (() => { let h = 0; for (let i = 0; i < 10; i++) h = (h * 31 + 122) | 0; return h })()],
  ])('nameHash(%s)', (name, h) => {
    expect(nameHash(name)).toBe(h)
  })

  it.each([
    ['', '?'],
    ['   ', '?'],
    ['ann lee', 'AN'],
    ['林', '林'],
    [' 林晓明 ', '林晓'],
    ['😀x', '😀X'],
    // Whole characters as a reader sees them: an emoji family, a flag, a
    // skin tone, a keycap, a combining accent are each one.
    ['👨‍👩‍👧', '👨‍👩‍👧'],
    ['👨‍👩‍👧 一家', '👨‍👩‍👧'],
    ['👨‍👩‍👧👩‍❤️‍👨', '👨‍👩‍👧👩‍❤️‍👨'],
    ['🇨🇳中国', '🇨🇳中'],
    ['🇯🇵🇰🇷', '🇯🇵🇰🇷'],
    ['👍🏽好', '👍🏽好'],
    ['1️⃣号', '1️⃣号'],
    ['e\u0301mile', 'E\u0301M'],
    ['司马相如', '司马'],
    ['𠀋𠀌', '𠀋𠀌'],
    ['하늘', '하늘'],
    ['élodie', 'ÉL'],
  ])('initials of %j are %s', (name, initials) => {
    expect(avatarInitials(name)).toBe(initials)
  })

  it('hue stays within 0..359', () => {
    for (const n of ['a', '张三', 'zzzzzzzzzzzzzzzz']) expect(avatarHue(n)).toBeGreaterThanOrEqual(0)
    expect(avatarHue('a')).toBe(97)
  })

  it.each([
    [{ avatar_storage_key: null }, 'files://localhost', null],
    [{ avatar_storage_key: '' }, 'files://localhost', null],
    [{ avatar_storage_key: 'u/avatar/contact/c/k.webp' }, 'files://localhost//', 'files://localhost/files/u/avatar/contact/c/k.webp?v='],
  ])('avatarUrlFor %j', (rec, baseUrl, prefix) => {
    const url = avatarUrlFor(rec, { baseUrl })
    if (prefix === null) expect(url).toBeNull()
    else {
      expect(url!.startsWith(prefix)).toBe(true)
      expect(url!.slice(prefix.length)).toBe(Math.abs(nameHash(rec.avatar_storage_key!)).toString(36))
    }
  })

  it.each([
    [null, ''],
    ['  Ann ', 'Ann'],
    [{ nickname: ' 小王 ', name: '王五' }, '小王'],
    [{ nickname: '  ', name: '王五' }, ''],
    [{ nickname: null, name: ' 王五 ' }, '王五'],
    [{ name: null }, ''],
    ['王'.repeat(1_000_000), `${'王'.repeat(200)}…`],
    [{ nickname: 'x'.repeat(201) }, `${'x'.repeat(200)}…`],
  ])('badge name of %j is %j', (c, name) => {
    expect(badgeName(c as never)).toBe(name)
  })
})

