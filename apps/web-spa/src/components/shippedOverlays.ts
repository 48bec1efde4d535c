// The overlays the application ships in the frame's slots.  The quick
// capture panel and the search palette are chunks of their own: the first
// script holds only what the first frame shows, and preloadOverlays
// fetches them ahead at idle.

import { createElement, Suspense, type ComponentType } from 'react'
import { preloadable, type Preloadable } from './lazyPage'
import type { OverlaySlots, QuickCapturePanelProps, SearchPaletteProps } from './overlays'
import { QuickFabSlot } from './QuickFab'
import { ReminderToastContainer } from './ReminderToast'

/** An overlay shown once its chunk is in (at once when fetched ahead). */
function lazyOverlay<P extends object>(load: () => Promise<{ default: ComponentType<P> }>): Preloadable<P> {
  const Part = preloadable(load)
  function Overlay(props: P) {
    return createElement(Suspense, { fallback: null }, createElement(Part, props))
  }
  return Object.assign(Overlay, { preload: Part.preload, retry: Part.retry })
}

const QuickCapture = lazyOverlay<QuickCapturePanelProps>(() =>
  import('./QuickCapture').then((m) => ({ default: m.QuickCapture })),
)
const SearchPalette = lazyOverlay<SearchPaletteProps>(() =>
  import('./SearchPalette').then((m) => ({ default: m.SearchPalette })),
)

export function preloadOverlays(): Promise<unknown> {
  return Promise.all([SearchPalette.preload(), QuickCapture.preload()])
}

export const shippedOverlays: OverlaySlots = {
  QuickCapturePanel: QuickCapture,
  SearchPalette,
  QuickFab: QuickFabSlot,
  ReminderToasts: ReminderToastContainer,
}
