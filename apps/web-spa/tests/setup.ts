import '@testing-library/jest-dom/vitest'
import { cleanup, configure } from '@testing-library/react'
import { afterAll, afterEach } from 'vitest'

// The machine may be busy with other builds (a first render of the whole frame
// took over 5 s on a loaded machine); give asynchronous queries room. A query
// that succeeds returns as soon as it does, so only failures wait this long.
configure({ asyncUtilTimeout: 10000 })

afterEach(() => {
  // Build checks run without a page.
  if (typeof window === 'undefined') return
  cleanup()
  window.localStorage.clear()
  delete (window as { __TANDREL_IPC__?: unknown }).__TANDREL_IPC__
})

// A file that sets the time zone (process.env.TZ, before its imports) leaves
// it to the next file of its worker, which shares the process: each file
// ends with the zone it started with.
const startZone = process.env.TZ
afterAll(() => {
  if (process.env.TZ === startZone) return
  if (startZone === undefined) delete process.env.TZ
  else process.env.TZ = startZone
})
