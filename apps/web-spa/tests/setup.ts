import '@testing-library/jest-dom/vitest'
import { cleanup, configure } from '@testing-library/react'
import { afterEach } from 'vitest'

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
