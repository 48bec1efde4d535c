// The overlays the application ships in the frame's slots.

import type { OverlaySlots } from './overlays'
import { QuickCapture } from './QuickCapture'
import { QuickFabSlot } from './QuickFab'
import { ReminderToastContainer } from './ReminderToast'
import { SearchPalette } from './SearchPalette'

export const shippedOverlays: OverlaySlots = {
  QuickCapturePanel: QuickCapture,
  SearchPalette,
  QuickFab: QuickFabSlot,
  ReminderToasts: ReminderToastContainer,
}
