import '@testing-library/jest-dom/vitest'
import { cleanup } from '@testing-library/react'
import { afterEach } from 'vitest'

afterEach(() => {
  cleanup()
  window.localStorage.clear()
  delete (window as { __TANDREL_IPC__?: unknown }).__TANDREL_IPC__
})
