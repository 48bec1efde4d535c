// Handles the frame gives every component below it, and the overlay slots
// (quick capture, search palette, voice button, reminder toasts) that their
// own modules fill.  Without an overlay the frame, its keys and its routes
// work unchanged.

import { createContext, useContext, type ComponentType, type RefObject } from 'react'
import type { ReminderToastItem } from './ReminderToast'

export interface QuickCaptureHandle {
  /** Opens the panel with a text and, after a failed voice input, its error. */
  open: (initialText?: string, initialError?: string) => void
  close: () => void
  toggle: () => void
  isOpen: boolean
}

export interface GlobalSearchHandle {
  open: (initialQuery?: string) => void
  close: () => void
  isOpen: boolean
}

export const QuickCaptureContext = createContext<QuickCaptureHandle | null>(null)
export const GlobalSearchContext = createContext<GlobalSearchHandle | null>(null)

export function useQuickCapture(): QuickCaptureHandle {
  const h = useContext(QuickCaptureContext)
  if (!h) throw new Error('useQuickCapture must be used within AppInner')
  return h
}

export function useGlobalSearch(): GlobalSearchHandle {
  const h = useContext(GlobalSearchContext)
  if (!h) throw new Error('useGlobalSearch must be used within AppInner')
  return h
}

export interface QuickCapturePanelProps {
  initialText: string
  /** An error to show at opening (a failed voice input). */
  initialError?: string
  onClose: () => void
  /**
   * Filled by the panel while open: whether a close from outside (the
   * shortcut toggling it) may go ahead; it asks before typed text is dropped.
   */
  closeCheck?: RefObject<(() => boolean) | null>
}

export interface SearchPaletteProps {
  initialQuery: string
  onClose: () => void
}

export interface ReminderToastsProps {
  reminders: ReminderToastItem[]
  /** The user closed a toast. */
  onDismiss: (id: string) => void
  /** A toast left by itself. */
  onExpire: (id: string) => void
}

export interface OverlaySlots {
  QuickCapturePanel?: ComponentType<QuickCapturePanelProps>
  SearchPalette?: ComponentType<SearchPaletteProps>
  QuickFab?: ComponentType
  ReminderToasts?: ComponentType<ReminderToastsProps>
}

/** No overlays: the frame alone (the shipped set is in `shippedOverlays`). */
export const defaultOverlays: OverlaySlots = {}
