// Registers the service worker "/sw.js" once, in a plain browser that offers
// service workers.  Inside the desktop shell it does nothing: the shell serves
// the file, but the embedded page needs no offline copy of itself.

import { useEffect } from 'react'
import { inDesktopShell } from '../lib/adapter'

export function RegisterSW() {
  useEffect(() => {
    if (inDesktopShell()) return
    if (typeof navigator === 'undefined' || !('serviceWorker' in navigator) || !navigator.serviceWorker) return
    // A failed registration only costs the offline copy.
    navigator.serviceWorker.register('/sw.js').catch(() => undefined)
  }, [])
  return null
}
