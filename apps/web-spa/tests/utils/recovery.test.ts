import { describe, expect, it } from 'vitest'
import { formRecoveryKey, mdRecoveryKey, recoveryQuestion, typedChanges } from '../../src/utils/recovery'

describe('recovery copies', () => {
  it('keys name their kind', () => {
    expect(mdRecoveryKey('/home/a/笔记.md')).toBe('md:/home/a/笔记.md')
    expect(formRecoveryKey('/contacts/c1/edit')).toBe('form:/contacts/c1/edit')
  })

  it.each([
    // Local time, minutes padded.
    [new Date(2026, 11, 14, 15, 2).toISOString(), '发现未保存的修改（2026/12/14 15:02），恢复吗？'],
    [new Date(2026, 0, 5, 9, 0).toISOString(), '发现未保存的修改（2026/1/5 09:00），恢复吗？'],
    // A time that cannot be read is shown as it stands.
    ['yesterday', '发现未保存的修改（yesterday），恢复吗？'],
  ])('the question for a copy saved at %s', (savedAt, question) => {
    expect(recoveryQuestion(savedAt)).toBe(question)
  })

  it.each([
    [{ name: 'a', note: 'x' }, { name: 'a', note: 'x' }, null],
    [{ name: 'a', note: 'x' }, { name: 'b', note: 'x' }, { name: 'b' }],
    [{ name: 'a', tags: ['t1'] }, { name: 'a', tags: ['t1', 't2'] }, { tags: ['t1', 't2'] }],
    [{ name: 'a', due: null }, { name: 'a', due: '2026-12-14' }, { due: '2026-12-14' }],
    [{ name: 'a', due: '2026-12-14' }, { name: 'a', due: null }, { due: null }],
  ])('typed over %j: %j gives %j', (base, now, changes) => {
    expect(typedChanges<Record<string, unknown>>(base, now)).toEqual(changes)
  })
})
