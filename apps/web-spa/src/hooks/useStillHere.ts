// Whether the user is still where an action began: a page that navigates
// when a slow call ends (back to the list after a deletion) asks first, so
// a user who meanwhile opened another page is not taken away from it.

import { useCallback, useEffect, useRef } from 'react'
import { useLocation } from 'react-router'

/** Returns `mark`: called when an action begins, it gives a check that is true while the address is unchanged and the page still shown. */
export function useStillHere(): () => () => boolean {
  const location = useLocation()
  const at = useRef(location.key)
  at.current = location.key
  const shown = useRef(true)
  useEffect(() => {
    shown.current = true
    return () => {
      shown.current = false
    }
  }, [])
  return useCallback(() => {
    const began = at.current
    return () => shown.current && at.current === began
  }, [])
}
