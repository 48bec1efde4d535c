// Stored times, read in a zone east of UTC so that a bare time read as
// local would show.

import { describe, expect, it, vi } from 'vitest'

vi.hoisted(() => {
  process.env.TZ = 'Asia/Shanghai'
})
import { parseStoredTime } from '../../src/utils/storedTime'

describe('stored times', () => {
  it.each([
    ['2024-05-01 10:00:00', Date.UTC(2024, 4, 1, 10, 0, 0)],
    ['2024-05-01 10:00', Date.UTC(2024, 4, 1, 10, 0, 0)],
    ['2024-05-01 10:00:00.250', Date.UTC(2024, 4, 1, 10, 0, 0, 250)],
    ['2024-05-01T10:00:00.000Z', Date.UTC(2024, 4, 1, 10, 0, 0)],
    ['2024-05-01T18:00:00+08:00', Date.UTC(2024, 4, 1, 10, 0, 0)],
    // The web view's own reading: a zone-less ISO date-time is local.
    ['2024-05-01T18:00:00', Date.UTC(2024, 4, 1, 10, 0, 0)],
  ])('%s', (text, ms) => {
    expect(parseStoredTime(text)).toBe(ms)
  })

  it.each([[''], ['   '], [null], [undefined], ['not a time'], ['2024-02-30 10:00:00'], ['2024-13-01 10:00:00'], ['2024-05-01 24:00:00']])(
    '%j cannot be read',
    (text) => {
      expect(parseStoredTime(text)).toBeNaN()
    },
  )
})
