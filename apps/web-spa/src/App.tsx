// The application: providers (query cache, adapter), then AppInner with the
// global keys, the start-up file and the overlays, around the router.

import { QueryClientProvider, useQueryClient, type QueryClient } from '@tanstack/react-query'
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { RouterProvider, type createBrowserRouter } from 'react-router'
import { AdapterProvider, createDefaultAdapter, getBridge, useAdapter, type Reminder, type SyncConflict, type TandrelAdapter } from './lib/adapter'
import { BACKEND_EVENTS, PAGE_EVENTS, useBackendEvent } from './lib/adapter/events'
import { useUserId } from './lib/data/start'
import { onSignOut } from './lib/auth/storage'
import { useBackupImportNotice } from './lib/data/backup'
import { useSyncChangedRelay } from './lib/data/cloud'
import { cutShortText } from './utils/backupNotice'
import { conflictAlertText, conflictLogLine, toastTitle } from './utils/reminderRules'
import { createWebQueryClient } from './lib/adapter/query'
import { MD_EDITOR_PATH, mdChoiceFor, mdOpenState } from './utils/mdPath'
import { navigateOutside } from './platform/navigate'
import { isTextTarget, useGlobalShortcut, type ShortcutRoad } from './hooks/useGlobalShortcut'
import { useReminderPoller } from './hooks/useReminderPoller'
import { useRecoveryWaits } from './hooks/useUnsavedInput'
import { QUICK_CAPTURE_RECOVERY_KEY } from './utils/recovery'
import {
  defaultOverlays,
  GlobalSearchContext,
  QuickCaptureContext,
  type GlobalSearchHandle,
  type OverlaySlots,
  type QuickCaptureHandle,
} from './components/overlays'
import type { ReminderToastItem } from './components/ReminderToast'
import { shippedOverlays } from './components/shippedOverlays'
import { RegisterSW } from './components/RegisterSW'
import { StartupGate } from './components/StartupProblem'

type Router = ReturnType<typeof createBrowserRouter>

let pendingMdPath: Promise<string[]> | undefined

/** The toast of an import cut short: not a reminder, so "✕" only closes it. */
const IMPORT_NOTICE_TOAST = 'notice:backup-import'

/** The most files one start-up hands over (the backend holds no more). */
const MAX_START_FILES = 32

/**
 * Asks the backend once per page load for the files named at start-up, each
 * taken once, in the order to open them (the last opened is the one shown).
 */
function takePendingMdPathOnce(adapter: TandrelAdapter): Promise<string[]> {
  if (!pendingMdPath) {
    pendingMdPath = (async () => {
      const files: string[] = []
      for (let i = 0; i < MAX_START_FILES; i++) {
        const path = await adapter.md.takePendingPath().catch(() => null)
        if (path === null) break
        files.push(path)
      }
      return files
    })()
  }
  return pendingMdPath
}

/** Forgets the start-up file request (tests start several page loads in one process). */
export function resetPendingMdPathForTests(): void {
  pendingMdPath = undefined
}

function BackgroundJobs() {
  useReminderPoller()
  useSyncChangedRelay()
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
  // A sign-in that ends takes every cached answer with it: the tab's next
  // user sees nothing of the last one.
  useEffect(() => onSignOut(() => client.clear()), [client])
  return (
    <QueryClientProvider client={client}>
      <AdapterProvider value={theAdapter}>
        <RegisterSW />
        <BackgroundJobs />
        {children}
      </AdapterProvider>
    </QueryClientProvider>
  )
}

export function AppInner({ children, overlays = defaultOverlays }: { children?: ReactNode; overlays?: OverlaySlots }) {
  const [quickOpen, setQuickOpen] = useState(false)
  const [quickText, setQuickText] = useState('')
  const [quickError, setQuickError] = useState<string | undefined>(undefined)
  const [searchOpen, setSearchOpen] = useState(false)
  const [searchQuery, setSearchQuery] = useState('')

  // The open panel's say on a toggle that would close it over typed text.
  const quickCloseCheck = useRef<(() => boolean) | null>(null)
  const quickOpenNow = useRef(quickOpen)
  quickOpenNow.current = quickOpen
  const toggleQuick = useCallback(() => {
    if (quickOpenNow.current && quickCloseCheck.current && !quickCloseCheck.current()) return
    setQuickOpen((open) => {
      if (!open) {
        setQuickText('')
        setQuickError(undefined)
      }
      return !open
    })
  }, [])

  const quick: QuickCaptureHandle = useMemo(
    () => ({
      open: (initialText = '', initialError?: string) => {
        setQuickText(initialText)
        setQuickError(initialError)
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

  // The system-wide shortcut Ctrl+Alt+\ reaches the page only as the
  // backend's event (the page's own key handling passes a "\" with Ctrl or
  // Alt held), "\" in the page only as a key press: every delivery is a
  // press of its own and toggles, however soon after another.  The backend
  // asks for "open" when the window was out of sight: it comes forward with
  // the panel open, never closed.
  const toggleFrom = useCallback(
    (road: ShortcutRoad, payload?: unknown) => {
      if (road === 'event' && payload === 'open') {
        setQuickOpen((open) => {
          if (!open) {
            setQuickText('')
            setQuickError(undefined)
          }
          return true
        })
        return
      }
      toggleQuick()
    },
    [toggleQuick],
  )

  // "/" opens the search palette, "\" toggles quick capture, except with a
  // modifier held, during an input method composition, or while typing in a field.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey || e.isComposing || e.keyCode === 229) return
      if (e.key !== '/' && e.key !== '\\') return
      if (isTextTarget(e.target)) return
      e.preventDefault()
      if (e.repeat) return
      if (e.key === '/') {
        setSearchQuery('')
        setSearchOpen(true)
      } else {
        toggleFrom('key')
      }
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [toggleFrom])

  useGlobalShortcut('\\', toggleFrom)

  // Reminder toasts and the sync-conflict alert.
  const adapter = useAdapter()
  const userId = useUserId()
  const [toasts, setToasts] = useState<ReminderToastItem[]>([])
  const seenReminders = useRef(new Set<string>())

  useEffect(() => {
    const onReminder = (e: Event) => {
      const r = (e as CustomEvent<Partial<Reminder> & { kind?: string; event_title?: unknown } | null>).detail
      if (!r || typeof r.id !== 'string' || r.id === '' || seenReminders.current.has(r.id)) return
      seenReminders.current.add(r.id)
      const title = toastTitle(r.kind, r.event_title)
      const item: ReminderToastItem = { id: r.id, title, trigger_at: String(r.trigger_at ?? '') }
      if (typeof r.contact_nickname === 'string' && r.contact_nickname !== '') item.body = r.contact_nickname
      setToasts((list) => [...list, item])
    }
    const onConflicts = (e: Event) => {
      const list = (e as CustomEvent<SyncConflict[] | null>).detail
      if (!Array.isArray(list) || list.length === 0) return
      for (const c of list) console.warn(conflictLogLine(c))
      window.alert(conflictAlertText(list))
    }
    window.addEventListener(PAGE_EVENTS.reminder, onReminder)
    window.addEventListener(PAGE_EVENTS.syncConflicts, onConflicts)
    return () => {
      window.removeEventListener(PAGE_EVENTS.reminder, onReminder)
      window.removeEventListener(PAGE_EVENTS.syncConflicts, onConflicts)
    }
  }, [])

  // The start after an import cut short says so once, beside the reminders.
  const importNotice = useBackupImportNotice(userId).data
  useEffect(() => {
    if (!importNotice?.announce) return
    const item = { id: IMPORT_NOTICE_TOAST, title: cutShortText(importNotice), trigger_at: importNotice.imported_at }
    setToasts((list) => [...list.filter((t) => t.id !== IMPORT_NOTICE_TOAST), item])
  }, [importNotice])

  const expireToast = useCallback((id: string) => setToasts((list) => list.filter((t) => t.id !== id)), [])
  // Only the user's "✕" dismisses the reminder itself; a toast that leaves by
  // itself leaves the reminder as it is.
  const dismissToast = useCallback(
    (id: string) => {
      expireToast(id)
      if (id === IMPORT_NOTICE_TOAST) return
      adapter.reminders.dismiss(id).catch(() => undefined)
    },
    [adapter, expireToast],
  )

  // The files named on the command line at start-up open in the Markdown
  // editor, one after another: the first named shows, "返回" goes to the next.
  useEffect(() => {
    let active = true
    takePendingMdPathOnce(adapter).then((files) => {
      if (!active) return
      for (const path of files) navigateOutside(MD_EDITOR_PATH, mdOpenState(mdChoiceFor(path)))
    })
    return () => {
      active = false
    }
  }, [adapter])

  // A file handed over by a second launch.
  useBackendEvent<unknown>(
    BACKEND_EVENTS.openMdFromArgv,
    (payload) => {
      if (typeof payload === 'string' && payload !== '') navigateOutside(MD_EDITOR_PATH, mdOpenState(mdChoiceFor(payload)))
    },
    getBridge() !== undefined,
  )

  const { QuickCapturePanel, SearchPalette, QuickFab, ReminderToasts } = overlays
  // A line typed in quick capture and kept at an end that could not ask:
  // the panel opens by itself at start and offers it back.
  const quickKept = useRecoveryWaits(QUICK_CAPTURE_RECOVERY_KEY, QuickCapturePanel !== undefined)
  useEffect(() => {
    if (quickKept) setQuickOpen(true)
  }, [quickKept])
  return (
    <QuickCaptureContext.Provider value={quick}>
      <GlobalSearchContext.Provider value={search}>
        {children}
        {QuickFab && <QuickFab />}
        {ReminderToasts && <ReminderToasts reminders={toasts} onDismiss={dismissToast} onExpire={expireToast} />}
        {quickOpen && QuickCapturePanel && <QuickCapturePanel initialText={quickText} initialError={quickError} onClose={() => setQuickOpen(false)} closeCheck={quickCloseCheck} />}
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

/** Once the user is known, the main pages' first answers are asked for ahead at idle (see lib/pagePrefetch). */
function PageDataPrefetch() {
  const userId = useUserId()
  const adapter = useAdapter()
  const client = useQueryClient()
  useEffect(() => {
    if (!userId) return
    // Its code comes after the first page, as it runs after it.
    let stop: (() => void) | undefined
    let stopped = false
    void Promise.all([import('./platform/idlePrefetch'), import('./lib/pagePrefetch')]).then(([idle, page]) => {
      if (!stopped) stop = idle.prefetchWhenIdle(page.pagePrefetchLoaders(client, adapter, userId), { startAfterMs: 1200 })
    })
    return () => {
      stopped = true
      stop?.()
    }
  }, [userId, adapter, client])
  return null
}

export default function App({ router, overlays }: { router: Router; overlays?: OverlaySlots }) {
  return (
    <Providers>
      <FirstRenderMark />
      <StartupGate>
        <PageDataPrefetch />
        <AppInner overlays={overlays ?? shippedOverlays}>
          <RouterProvider router={router} useTransitions={false} />
        </AppInner>
      </StartupGate>
    </Providers>
  )
}
