// A floating panel anchored to an element, rendered into the document body
// so that no scrolling or clipping container cuts it.

import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from 'react'
import { createPortal } from 'react-dom'
import { placePopover, type PopoverAlign } from './placement'

export interface PopoverProps {
  anchorRef: RefObject<HTMLElement | null>
  open: boolean
  align?: PopoverAlign
  className?: string
  style?: CSSProperties
  onClose?: () => void
  children?: ReactNode
  /** Accessible name of the panel. */
  'aria-label'?: string
}

const UNMEASURED = 240

export function Popover({ anchorRef, open, align = 'bottom-start', className, style, onClose, children, ...rest }: PopoverProps) {
  const panelRef = useRef<HTMLDivElement>(null)
  const [pos, setPos] = useState<{ top: number; left: number } | null>(null)
  const sizeRef = useRef({ width: UNMEASURED, height: UNMEASURED })
  const onCloseRef = useRef(onClose)
  onCloseRef.current = onClose

  const place = () => {
    const anchor = anchorRef.current
    if (!anchor) return
    const r = anchor.getBoundingClientRect()
    setPos(placePopover(r, sizeRef.current, align, { width: window.innerWidth, height: window.innerHeight }))
  }

  // Measure at opening and whenever the content changes.
  useLayoutEffect(() => {
    if (!open) {
      setPos(null)
      return
    }
    const panel = panelRef.current
    if (panel) {
      const { width, height } = panel.getBoundingClientRect()
      sizeRef.current = { width: width || UNMEASURED, height: height || UNMEASURED }
    }
    place()
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, children, align])

  useEffect(() => {
    if (!open) return
    const replace = () => place()
    const onPress = (e: Event) => {
      const target = e.target as Node | null
      if (!target) return
      if (panelRef.current?.contains(target) || anchorRef.current?.contains(target)) return
      onCloseRef.current?.()
    }
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onCloseRef.current?.()
    }
    window.addEventListener('scroll', replace, true)
    window.addEventListener('resize', replace)
    document.addEventListener('mousedown', onPress)
    document.addEventListener('touchstart', onPress)
    document.addEventListener('keydown', onKey)
    return () => {
      window.removeEventListener('scroll', replace, true)
      window.removeEventListener('resize', replace)
      document.removeEventListener('mousedown', onPress)
      document.removeEventListener('touchstart', onPress)
      document.removeEventListener('keydown', onKey)
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open])

  if (!open) return null
  // Until placed it stands off-screen, so it never flashes at a wrong place.
  const placement: CSSProperties = pos ? { top: pos.top, left: pos.left } : { top: -10000, left: -10000 }
  return createPortal(
    <div
      ref={panelRef}
      role="dialog"
      aria-label={rest['aria-label']}
      className={['popover', className].filter(Boolean).join(' ')}
      style={{ position: 'fixed', zIndex: 9999, ...style, ...placement }}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => e.stopPropagation()}
    >
      {children}
    </div>,
    document.body,
  )
}
