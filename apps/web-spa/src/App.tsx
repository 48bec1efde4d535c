// The application: providers (query cache, adapter), then AppInner with the
// global keys, the start-up file and the overlays, around the router.

import { QueryClientProvider, type QueryClient } from '@tanstack/react-query'
import { useCallback, useEffect, useLayoutEffect, useMemo, useState, type ReactNode } from 'react'
import { RouterProvider, type createBrowserRouter } from 'react-router'
import { AdapterProvider, createDefaultAdapter, getBridge, type TandrelAdapter } from './lib/adapter'
import { BACKEND_EVENTS, useBackendEvent } from './lib/adapter/events'
import { createWebQueryClient } from './lib/adapter/query'
import { mdEditorUrl } from './lib/md-path'
import { navigateOutside } from './lib/navigate'
import { useGlobalShortcut } from './hooks/useGlobalShortcut'
import { useReminderPoller } from './hooks/useReminderPoller'
import {
  defaultOverlays,
  GlobalSearchContext,
  QuickCaptureContext,
  type GlobalSearchHandle,
  type OverlaySlots,
  type QuickCaptureHandle,
} from './components/overlays'

type Router = ReturnType<typeof createBrowserRouter>

let pendingMdPath: Promise<unknown> | undefined

/** Asks the backend once per page load for the file named at start-up. */
function takePendingMdPathOnce(): Promise<unknown> | undefined {
  const bridge = getBridge()
  if (!bridge) return undefined
  if (!pendingMdPath) pendingMdPath = bridge.invoke('take_pending_md_path', {}).catch(() => null)
  return pendingMdPath
}

/** Forgets the start-up file request (tests start several page loads in one process). */
export function resetPendingMdPathForTests(): void {
  pendingMdPath = undefined
}

function BackgroundJobs() {
  useReminderPoller()
  return null
}

export function Providers({
  children,
  adapter,
  queryClient,
}: {
  children?: ReactNode
  adapter?: TandrelAdapter
  queryClient?: QueryClient
}) {
  const [client] = useState(() => queryClient ?? createWebQueryClient())
  const [theAdapter] = useState(() => adapter ?? createDefaultAdapter())
  return (
    <QueryClientProvider client={client}>
      <AdapterProvider value={theAdapter}>
        <BackgroundJobs />
        {children}
      </AdapterProvider>
    </QueryClientProvider>
  )
}

/** Whether a key press goes to a text input, a text area or an editable element. */
function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false
  if (target.isContentEditable) return true
  const tag = target.tagName
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true
  if (tag === 'INPUT') {
    const type = (target as HTMLInputElement).type
    return !['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'color', 'file', 'image'].includes(type)
  }
  return target.closest('[contenteditable="true"], [contenteditable=""]') !== null
}

export function AppInner({ children, overlays = defaultOverlays }: { children?: ReactNode; overlays?: OverlaySlots }) {
  const [quickOpen, setQuickOpen] = useState(false)
  const [quickText, setQuickText] = useState('')
  const [searchOpen, setSearchOpen] = useState(false)
  const [searchQuery, setSearchQuery] = useState('')

  const toggleQuick = useCallback(() => {
    setQuickOpen((open) => {
      if (!open) setQuickText('')
      return !open
    })
  }, [])

  const quick: QuickCaptureHandle = useMemo(
    () => ({
      open: (initialText = '') => {
        setQuickText(initialText)
        setQuickOpen(true)
      },
      close: () => setQuickOpen(false),
      toggle: toggleQuick,
      isOpen: quickOpen,
    }),
    [quickOpen, toggleQuick],
  )

  const search: GlobalSearchHandle = useMemo(
    () => ({
      open: (initialQuery = '') => {
        setSearchQuery(initialQuery)
        setSearchOpen(true)
      },
      close: () => setSearchOpen(false),
      isOpen: searchOpen,
    }),
    [searchOpen],
  )

  // "/" opens the search palette, "\" toggles quick capture, except with a
  // modifier held or while typing in a field.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return
      if (e.key !== '/' && e.key !== '\\') return
      if (isTextTarget(e.target)) return
      e.preventDefault()
      if (e.key === '/') {
        setSearchQuery('')
        setSearchOpen(true)
      } else {
        toggleQuick()
      }
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [toggleQuick])

  useGlobalShortcut(toggleQuick)

  // A file named on the command line at start-up opens in the Markdown editor.
  useEffect(() => {
    const pending = takePendingMdPathOnce()
    if (!pending) return
    let active = true
    pending.then((path) => {
      if (active && typeof path === 'string' && path !== '') navigateOutside(mdEditorUrl(path))
    })
    return () => {
      active = false
    }
  }, [])

  // A file handed over by a second launch.
  useBackendEvent<unknown>(
    BACKEND_EVENTS.openMdFromArgv,
    (payload) => {
      if (typeof payload === 'string' && payload !== '') navigateOutside(mdEditorUrl(payload))
    },
    getBridge() !== undefined,
  )

  const { QuickCapturePanel, SearchPalette, QuickFab, ReminderToasts } = overlays
  return (
    <QuickCaptureContext.Provider value={quick}>
      <GlobalSearchContext.Provider value={search}>
        {children}
        {QuickFab && <QuickFab />}
        {ReminderToasts && <ReminderToasts />}
        {quickOpen && QuickCapturePanel && <QuickCapturePanel initialText={quickText} onClose={() => setQuickOpen(false)} />}
        {searchOpen && SearchPalette && <SearchPalette initialQuery={searchQuery} onClose={() => setSearchOpen(false)} />}
      </GlobalSearchContext.Provider>
    </QuickCaptureContext.Provider>
  )
}

/**
 * Records the time from navigation start to the first painted frame of the
 * app, for start-up measurements (bench scripts read it through the driver).
 */
function FirstRenderMark() {
  useLayoutEffect(() => {
    requestAnimationFrame(() => {
      performance.mark('tandrel:first-render')
      ;(window as { __TANDREL_FIRST_RENDER_MS__?: number }).__TANDREL_FIRST_RENDER_MS__ = Math.round(performance.now())
    })
  }, [])
  return null
}

export default function App({ router, overlays }: { router: Router; overlays?: OverlaySlots }) {
  return (
    <Providers>
      <FirstRenderMark />
      <AppInner overlays={overlays}>
        <RouterProvider router={router} />
      </AppInner>
    </Providers>
  )
}
