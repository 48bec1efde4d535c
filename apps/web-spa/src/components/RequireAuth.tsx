import type { ReactNode } from 'react'

/**
 * Route guard of the framed pages.  Inside the desktop shell there is no
 * sign-in and everything passes; browser mode's sign-in check goes here.
 */
export function RequireAuth({ children }: { children?: ReactNode }) {
  return <>{children}</>
}
