import { describe, expect, it } from 'vitest'
import { changedMembers, mergedIds, sameIds } from '../../src/utils/editedFields'

describe('changedMembers', () => {
  it.each([
    ['nothing changed', { a: 'x', b: null }, { a: 'x', b: null }, {}],
    ['a value set and one cleared', { a: 'x', b: 'y', c: 1 }, { a: 'z', b: null, c: 1 }, { a: 'z', b: null }],
    ['a list changed', { l: ['1'] }, { l: ['1', '2'] }, { l: ['1', '2'] }],
  ])('%s', (_what, filled, now, want) => {
    expect(changedMembers<Record<string, unknown>>(filled, now)).toEqual(want)
  })
})

describe('mergedIds', () => {
  it.each([
    ['nothing changed here keeps what is stored', ['a'], ['a'], ['a', 'b'], ['a', 'b']],
    ['taken off here, put on elsewhere', ['a', 'b'], ['b'], ['a', 'b', 'c'], ['b', 'c']],
    ['put on here, taken off elsewhere', ['a', 'b'], ['a', 'b', 'x'], ['a'], ['a', 'x']],
    ['put on on both sides: once', ['a'], ['a', 'x'], ['a', 'x'], ['a', 'x']],
    ['taken off on both sides', ['a', 'b'], ['b'], ['b'], ['b']],
  ])('%s', (_what, filled, typed, stored, want) => {
    expect(mergedIds(filled, typed, stored)).toEqual(want)
  })

  it('compares sets in any order', () => {
    expect(sameIds(['a', 'b'], ['b', 'a'])).toBe(true)
    expect(sameIds(['a'], ['a', 'b'])).toBe(false)
  })
})
