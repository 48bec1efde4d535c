import { describe, expect, it } from 'vitest'
import { actionGroup, isOpenStatus } from '../../src/utils/actionStatus'

describe('an action status as the board reads it', () => {
  it.each([
    ['inbox', 'inbox', true],
    ['open', 'open', true],
    ['waiting', 'waiting', false],
    ['done', 'done', false],
    // Filed under done, as the backend files them.
    ['cancelled', 'done', false],
    ['dropped', 'done', false],
    // Older data or a pulled row: anything else is the inbox.
    ['someday', 'inbox', true],
    ['DONE', 'inbox', true],
    ['', 'inbox', true],
    [null, 'inbox', true],
    [undefined, 'inbox', true],
  ])('%j is in %s (open: %s)', (status, group, open) => {
    expect(actionGroup(status)).toBe(group)
    expect(isOpenStatus(status)).toBe(open)
  })
})
