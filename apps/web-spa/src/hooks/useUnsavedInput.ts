// Unsaved input and the end of the program: what the quit question counts,
// what an end that cannot ask keeps as a recovery copy, and the copy offered
// back when its form or panel opens again.  The route-leave guard (asking
// before a page is left) is useLeaveGuard's; useUnsavedGuard joins the two.

import { useEffect, useRef, useState } from 'react'
import { useLocation } from 'react-router'
import { useAdapterIfAny, type RecoveryCopy } from '../lib/adapter'
import { registerUnsaved, type KeptCopy } from '../platform/flush'
import { formRecoveryKey, recoveryQuestion, typedChanges } from '../utils/recovery'

/** How a form's input is kept at an end that cannot ask, and taken back. */
export interface FormRecovery<T> {
  /** The input as it stands (plain JSON). */
  snapshot: () => T
  /**
   * What the form was filled with (an edit form: the record).  Given, only
   * the members typed over it are kept, and taken back over the record as
   * it is when the form opens again.
   */
  base?: () => T
  /** Puts a kept input back (the parsed snapshot, an object; with `base`, only its typed members). */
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
 * While `held`, the quit question counts this input (`save` given: 保存 can
 * save it); an end that cannot ask keeps `copy()` (read at that moment).
 */
export function useUnsavedInput(held: boolean, copy: () => KeptCopy | null, save?: () => Promise<boolean>): void {
  const copyRef = useRef(copy)
  copyRef.current = copy
  const saveRef = useRef(save)
  saveRef.current = save
  const saves = save !== undefined
  useEffect(() => {
    if (!held) return
    return registerUnsaved({ copy: () => copyRef.current(), ...(saves ? { save: () => saveRef.current?.() ?? Promise.resolve(false) } : {}) })
  }, [held, saves])
}

/**
 * Whether a recovery copy waits under `key` (looked up once, when `asks`):
 * a panel or an edit in place that opens on demand opens itself, and then
 * offers it.
 */
export function useRecoveryWaits(key: string, asks = true): boolean {
  const adapter = useAdapterIfAny()
  const [waits, setWaits] = useState(false)
  useEffect(() => {
    if (!adapter || !asks) return
    let active = true
    adapter.recovery
      .find(key)
      .then((copy) => {
        if (active && copy) setWaits(true)
      })
      .catch(() => undefined)
    return () => {
      active = false
    }
  }, [adapter, key, asks])
  return waits
}

/**
 * Input kept under `key` when the program last ended: once `ready`, asked
 * about ("发现未保存的修改（时间），恢复吗？") and given to `take` on yes;
 * dropped whatever the answer.  `take` returns a function that takes the
 * copy back, or null when the copy holds nothing it can take (then nothing
 * is asked).
 */
export function useRecoveryOffer(key: string, ready: boolean, take: (copy: RecoveryCopy) => (() => void) | null): void {
  const adapter = useAdapterIfAny()
  const takeRef = useRef(take)
  takeRef.current = take
  useEffect(() => {
    if (!ready || !adapter) return
    let active = true
    void (async () => {
      const copy = await adapter.recovery.find(key).catch(() => null)
      if (!copy || !active) return
      const takeBack = takeRef.current(copy)
      if (takeBack && window.confirm(recoveryQuestion(copy.saved_at)) && active) takeBack()
      await adapter.recovery.drop(key).catch(() => undefined)
    })()
    return () => {
      active = false
    }
  }, [ready, adapter, key])
}

/** Whether input kept at an end waits for a form at this address (see useRecoveryWaits). */
export function useKeptInputWaits(): boolean {
  return useRecoveryWaits(useFormRecoveryKey())
}

/**
 * Quitting the program with a form's unsaved input: while `dirty`, the quit
 * question (platform/flush) counts it (only the user can save a form, so 保存 is
 * not offered for it); with `recovery`, an end that cannot ask keeps the
 * input (with `recovery.base`, the typed members only) under the form's
 * address, offered when the form at that address next opens.
 * `released()` true: the input went where it belongs; nothing is kept.
 */
export function useQuitGuard<T = unknown>(dirty: boolean, recovery?: FormRecovery<T>, released?: () => boolean): void {
  const key = useFormRecoveryKey()
  const recoveryRef = useRef(recovery)
  recoveryRef.current = recovery
  const releasedRef = useRef(released)
  releasedRef.current = released
  useUnsavedInput(dirty, () => {
    const r = recoveryRef.current
    if (!r || releasedRef.current?.() || r.holds?.() === false) return null
    const now = r.snapshot()
    const base = r.base?.()
    const kept = base !== undefined && now !== null && typeof now === 'object' ? typedChanges(base as object, now as object) : now
    return kept === null ? null : { key, text: JSON.stringify(kept) }
  })
  useRecoveryOffer(key, recovery !== undefined, (copy) => {
    let kept: unknown = null
    try {
      kept = JSON.parse(copy.text)
    } catch {
      kept = null
    }
    if (kept === null || typeof kept !== 'object' || Array.isArray(kept)) return null
    return () => recoveryRef.current?.restore(kept as T)
  })
}
