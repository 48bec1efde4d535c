// Asking before a page with unsaved input is left: a route change inside the
// app goes through the router's blocker, a reload or window close through
// "beforeunload".  Quitting the program is useUnsavedInput's (the quit
// question, recovery copies); useUnsavedGuard joins the two for a form.

import { useCallback, useEffect, useRef } from 'react'
import { useBlocker, useLocation, useNavigate, useSearchParams } from 'react-router'
import { safeReturnPath } from '../utils/backNavigation'
import { useQuitGuard, type FormRecovery } from './useUnsavedInput'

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
