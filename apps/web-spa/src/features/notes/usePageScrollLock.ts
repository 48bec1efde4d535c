import { useEffect } from 'react'

/** While the calling page is shown, the document body does not scroll. */
export function usePageScrollLock(): void {
  useEffect(() => {
    const previous = document.body.style.overflow
    document.body.style.overflow = 'hidden'
    return () => {
      document.body.style.overflow = previous
    }
  }, [])
}
