// Shared pieces of the overlay tests: the providers over a fake bridge, a
// promise the test settles by hand, and a flush for fake timers.

import { act, render } from '@testing-library/react'
import type { ReactNode } from 'react'
import { vi } from 'vitest'
import { Providers } from '../../src/App'
import { DesktopAdapter } from '../../src/lib/adapter/desktop'
import { testQueryClient } from './renderApp'
import { installFakeIpc, LOCAL_USER } from './fakeIpc'

export interface Deferred<T = unknown> {
  promise: Promise<T>
  resolve: (v: T) => void
  reject: (e: unknown) => void
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

/** Fake timers for the debounce and toast clocks (promises stay real). */
export function useOverlayTimers() {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
}

/** Lets pending promises and zero-delay timers run, then advances the clock by ms. */
export async function advance(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0)
    if (ms > 0) await vi.advanceTimersByTimeAsync(ms)
  })
  // Several rounds: a bridge answer passes a few promise steps, renders, and
  // the query cache's zero-delay notifications before it shows.
  for (let i = 0; i < 3; i++) {
    await act(async () => {
      for (let j = 0; j < 3; j++) await vi.advanceTimersByTimeAsync(0)
    })
  }
}

export function renderWithBridge(ui: ReactNode, handlers: Record<string, unknown> = {}) {
  const ipc = installFakeIpc({
    get_local_user: LOCAL_USER,
    'plugin:notification|request_permission': 'granted',
    ...handlers,
  })
  const queryClient = testQueryClient()
  const utils = render(
    <Providers adapter={new DesktopAdapter(ipc)} queryClient={queryClient}>
      {ui}
    </Providers>,
  )
  return { ipc, queryClient, ...utils }
}
