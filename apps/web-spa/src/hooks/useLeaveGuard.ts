// Asking before a page with unsaved input is left: a route change inside the
// app goes through the router's blocker, a reload or window close through
// "beforeunload".

import { useCallback, useEffect, useRef } from 'react'
import { useBlocker } from 'react-router'

export const LEAVE_QUESTION = '有未保存的修改，确定离开吗？'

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
 * the page asks LEAVE_QUESTION.  `release()` lets the form's own navigation
 * after a successful save go without asking.
 */
export function useUnsavedGuard(dirty: boolean): { release: () => void } {
  const dirtyRef = useRef(dirty)
  const released = useRef(false)
  useEffect(() => {
    dirtyRef.current = dirty
    if (dirty) released.current = false
  }, [dirty])
  const decide = useCallback(async () => window.confirm(LEAVE_QUESTION), [])
  useLeaveGuard(() => dirtyRef.current && !released.current, decide)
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
