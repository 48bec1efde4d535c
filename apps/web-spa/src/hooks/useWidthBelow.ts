// Whether an element is narrower than a width, followed as it resizes (the
// window, the sidebar folding into its drawer).  An element without a width
// yet (not laid out, or a document without layout) counts as wide.

import { useLayoutEffect, useState, type RefObject } from 'react'

export function useWidthBelow(ref: RefObject<HTMLElement | null>, limit: number): boolean {
  const [below, setBelow] = useState(false)
  useLayoutEffect(() => {
    const el = ref.current
    if (!el) return
    const judge = (width: number) => setBelow(width > 0 && width < limit)
    judge(el.getBoundingClientRect().width)
    if (typeof ResizeObserver !== 'function') return
    const watch = new ResizeObserver((entries) => {
      const last = entries[entries.length - 1]
      if (last) judge(last.contentRect.width)
    })
    watch.observe(el)
    return () => watch.disconnect()
  }, [ref, limit])
  return below
}
