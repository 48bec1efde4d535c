// The quit steps answer within their bound even when a note's save is held
// up behind a command in flight (an import): the question still counts the
// unsaved input, and the end still hands its copies over.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { END_FLUSH_WAIT_MS, endKeepingUnsaved, quitCheck, registerFlush, registerUnsaved } from '../../src/platform/flush'

afterEach(() => vi.useRealTimers())

describe('the quit steps with a save held up', () => {
  it.each([
    ['check', () => quitCheck(), { unsaved: 1, can_save: false }],
    ['end', () => endKeepingUnsaved(), { copies: [{ key: 'form:/contacts/new', text: '{"nickname":"老王"}' }] }],
  ])('%s answers once the bound has passed', async (_step, step, answer) => {
    vi.useFakeTimers()
    const dropFlush = registerFlush(() => new Promise(() => undefined))
    const dropInput = registerUnsaved({ copy: () => ({ key: 'form:/contacts/new', text: '{"nickname":"老王"}' }) })
    let answered: unknown = null
    void step().then((a) => (answered = a))
    await vi.advanceTimersByTimeAsync(END_FLUSH_WAIT_MS - 1)
    expect(answered).toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    expect(answered).toEqual(answer)
    dropFlush()
    dropInput()
  })
})
