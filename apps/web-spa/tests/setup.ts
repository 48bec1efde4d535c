import '@testing-library/jest-dom/vitest'
import { cleanup, configure } from '@testing-library/react'
import { afterEach } from 'vitest'

// The machine may be busy with other builds; give asynchronous queries room.
configure({ asyncUtilTimeout: 5000 })

afterEach(() => {
  cleanup()
  window.localStorage.clear()
  delete (window as { __TANDREL_IPC__?: unknown }).__TANDREL_IPC__
})
