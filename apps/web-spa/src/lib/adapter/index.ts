// The adapter layer: the one object through which every page reaches data.
// Inside the desktop shell it is a DesktopAdapter over the shell bridge;
// in a plain browser an HttpAdapter.  One page load has exactly one adapter.

import { createContext, createElement, useContext, type ReactNode } from 'react'
import { detectDesktopShell, getBridge } from '../../platform/bridge'
import { DesktopAdapter } from './desktop'
import { HttpAdapter } from './http'
import type { TandrelAdapter } from '../../types'

export * from '../../types'
export { DesktopAdapter, failureText } from './desktop'
export { CARD_TOO_LARGE, HttpAdapter } from './http'
export { getBridge, detectDesktopShell as inDesktopShell } from '../../platform/bridge'

/** True when the page runs inside the desktop shell (worked out once, at load). */
export const isDesktopShell: boolean = detectDesktopShell()

let instance: TandrelAdapter | undefined

/** The one adapter of this page load, made on the first call. */
export function createAdapter(): TandrelAdapter {
  if (!instance) {
    const bridge = getBridge()
    instance = isDesktopShell && bridge ? new DesktopAdapter(bridge) : new HttpAdapter()
  }
  return instance
}

export const createDefaultAdapter = createAdapter

export const adapter: TandrelAdapter = createAdapter()

const AdapterContext = createContext<TandrelAdapter | null>(null)

export function AdapterProvider({ value, children }: { value: TandrelAdapter; children?: ReactNode }) {
  return createElement(AdapterContext.Provider, { value }, children)
}

export function useAdapter(): TandrelAdapter {
  const a = useContext(AdapterContext)
  if (!a) throw new Error('useAdapter: no <AdapterProvider> in the tree. Wrap your app in <AdapterProvider value={...}>.')
  return a
}

/** The adapter when one was placed in the tree, else null (helpers usable outside it). */
export function useAdapterIfAny(): TandrelAdapter | null {
  return useContext(AdapterContext)
}
