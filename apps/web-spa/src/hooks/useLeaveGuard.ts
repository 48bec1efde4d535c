// Asking before a page with unsaved input is left: a route change inside the
// app goes through the router's blocker, a reload or window close through
// "beforeunload", quitting the program through lib/flush's quit question.

import { useCallback, useEffect, useRef, useState } from 'react'
import { useBlocker, useLocation, useNavigate, useSearchParams } from 'react-router'
import { useAdapterIfAny } from '../lib/adapter'
import { safeReturnPath } from '../lib/backNavigation'
import { formRecoveryKey, recoveryQuestion, registerUnsaved } from '../lib/flush'

export const LEAVE_QUESTION = '有未保存的修改，确定离开吗？'

/**
 * Whether input on the screen may be dropped (a form closed in place, a
 * panel shut): at once when nothing was changed, else when the user says
 * yes to LEAVE_QUESTION.
 */
export function mayDiscard(changed: boolean): boolean {
  return !changed || window.confirm(LEAVE_QUESTION)
}

/**
 * 取消 of a form page: straight back to the page the user opened it from
 * (one step back in the app's history); a form opened with nothing before
 * it goes to its "from" when that is one of the program's pages, else to
 * `fallback`.  A form with changes is asked about on the way by its leave
 * guard, with LEAVE_QUESTION.
 */
export function useFormCancel(fallback: string): () => void {
  const navigate = useNavigate()
  const { key } = useLocation()
  const [params] = useSearchParams()
  const from = params.get('from')
  return useCallback(() => {
    if (key !== 'default') void navigate(-1)
    else void navigate(safeReturnPath(from, fallback))
  }, [navigate, key, from, fallback])
}

/** Asks before leaving while the guard holds; the check runs after an optional flush. */
export function useLeaveGuard(shouldBlock: () => boolean, decide: () => Promise<boolean>) {
  const blocker = useBlocker(() => shouldBlock())
  useEffect(() => {
    if (blocker.state !== 'blocked') return
    let active = true
    void decide().then((go) => {
      if (!active) return
      if (go) blocker.proceed()
      else blocker.reset()
    })
    return () => {
      active = false
    }
  }, [blocker, decide])
}

/** How a form's input is kept at an end that cannot ask, and taken back. */
export interface FormRecovery<T> {
  /** The input as it stands (plain JSON). */
  snapshot: () => T
  /** Puts a kept input back (the parsed snapshot, an object). */
  restore: (kept: T) => void
  /** Whether the input as it stands has anything to keep (default: yes). */
  holds?: () => boolean
}

/** A text member of a kept input; undefined when it is missing or not a text. */
export function keptText(kept: unknown, key: string): string | undefined {
  if (kept === null || typeof kept !== 'object') return undefined
  const v = (kept as Record<string, unknown>)[key]
  return typeof v === 'string' ? v : undefined
}

/**
 * The key of the input kept for the form at this address.  The page it was
 * opened from ("from") is left out: the form opened again from elsewhere
 * still finds it.
 */
export function formAddressKey(pathname: string, search: string): string {
  const params = new URLSearchParams(search)
  params.delete('from')
  const rest = params.toString()
  return formRecoveryKey(rest ? `${pathname}?${rest}` : pathname)
}

function useFormRecoveryKey(): string {
  const { pathname, search } = useLocation()
  return formAddressKey(pathname, search)
}

/**
 * Whether input kept at an end waits for a form at this address: a page whose
 * form opens on demand (an edit in place) opens it, and the form offers it.
 */
export function useKeptInputWaits(): boolean {
  const adapter = useAdapterIfAny()
  const key = useFormRecoveryKey()
  const [waits, setWaits] = useState(false)
  useEffect(() => {
    if (!adapter) return
    let active = true
    adapter.md
      .findRecoveryCopy(key)
      .then((copy) => {
        if (active && copy) setWaits(true)
      })
      .catch(() => undefined)
    return () => {
      active = false
    }
  }, [adapter, key])
  return waits
}

/**
 * Quitting the program with a form's unsaved input: while `dirty`, the quit
 * question (lib/flush) counts it (only the user can save a form, so 保存 is
 * not offered for it); with `recovery`, an end that cannot ask keeps the
 * input as a recovery copy under the form's address, offered ("发现未保存
 * 的修改（时间），恢复吗？") when the form at that address next opens.
 * `released()` true: the input went where it belongs; nothing is kept.
 */
export function useQuitGuard<T = unknown>(dirty: boolean, recovery?: FormRecovery<T>, released?: () => boolean): void {
  const adapter = useAdapterIfAny()
  const key = useFormRecoveryKey()
  const recoveryRef = useRef(recovery)
  recoveryRef.current = recovery
  const releasedRef = useRef(released)
  releasedRef.current = released
  useEffect(() => {
    if (!dirty) return
    return registerUnsaved({
      keep: async () => {
        const r = recoveryRef.current
        if (!r || !adapter || releasedRef.current?.() || r.holds?.() === false) return
        await adapter.md.keepRecoveryCopy(key, JSON.stringify(r.snapshot()))
      },
    })
  }, [dirty, adapter, key])
  // Input kept when the program last ended: offered once, dropped whatever the answer.
  const offers = recovery !== undefined && adapter !== null
  useEffect(() => {
    if (!offers || !adapter) return
    let active = true
    void (async () => {
      const copy = await adapter.md.findRecoveryCopy(key).catch(() => null)
      if (!copy || !active) return
      let kept: unknown = null
      try {
        kept = JSON.parse(copy.text)
      } catch {
        kept = null
      }
      if (kept !== null && typeof kept === 'object' && !Array.isArray(kept) && window.confirm(recoveryQuestion(copy.saved_at)) && active)
        recoveryRef.current?.restore(kept as T)
      await adapter.md.dropRecoveryCopy(key).catch(() => undefined)
    })()
    return () => {
      active = false
    }
  }, [offers, adapter, key])
}

/**
 * A form's guard: while `dirty` (something typed that is not saved), leaving
 * the page asks LEAVE_QUESTION, and quitting the program asks its quit
 * question (useQuitGuard, with the optional `recovery`).  `release()` lets
 * the form's own navigation after a successful save go without asking.
 */
export function useUnsavedGuard<T = unknown>(dirty: boolean, recovery?: FormRecovery<T>): { release: () => void } {
  const dirtyRef = useRef(dirty)
  const released = useRef(false)
  useEffect(() => {
    dirtyRef.current = dirty
    if (dirty) released.current = false
  }, [dirty])
  const decide = useCallback(async () => window.confirm(LEAVE_QUESTION), [])
  useLeaveGuard(() => dirtyRef.current && !released.current, decide)
  useQuitGuard(dirty, recovery, () => released.current)
  useEffect(() => {
    if (!dirty) return
    const onBeforeUnload = (e: BeforeUnloadEvent) => {
      if (released.current) return
      e.preventDefault()
      e.returnValue = ''
    }
    window.addEventListener('beforeunload', onBeforeUnload)
    return () => window.removeEventListener('beforeunload', onBeforeUnload)
  }, [dirty])
  const release = useCallback(() => {
    released.current = true
  }, [])
  return { release }
}

/** Whether a form's values differ from the ones it started with. */
export function changedFrom<T>(initial: T, current: T): boolean {
  return JSON.stringify(initial) !== JSON.stringify(current)
}
