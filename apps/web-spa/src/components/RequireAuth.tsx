// Route guard of the framed pages.  Inside the desktop shell there is no
// sign-in and everything passes.  In a browser a page needs a stored sign-in,
// which the service confirms once per page load with the page held back
// ("加载中…"); later address changes re-check in the background with the page
// shown, and a 401 still ends the sign-in.

import { useEffect, useState, type ReactNode } from 'react'
import { Navigate, useLocation, useNavigate } from 'react-router'
import { inDesktopShell } from '../lib/adapter'
import { loginAddress } from '../lib/auth/signInRoutes'
import { checkSignIn, endSignIn, loadSession } from '../lib/auth/storage'
import './RequireAuth.css'

// The token the service last confirmed in this page load.
let confirmedToken: string | null = null

/** Forgets the confirmed sign-in (tests start several page loads in one process). */
export function resetSignInCheckForTests(): void {
  confirmedToken = null
}

export function SignInChecking() {
  return <p className="sign-in-checking">加载中…</p>
}

export function RequireAuth({ children }: { children?: ReactNode }) {
  const { pathname, search } = useLocation()
  const navigate = useNavigate()
  const shell = inDesktopShell()
  const token = shell ? null : (loadSession()?.access_token ?? null)
  const [checkedToken, setCheckedToken] = useState<string | null>(() => (token !== null && token === confirmedToken ? token : null))

  useEffect(() => {
    if (token === null) return
    let live = true
    void checkSignIn(token).then((result) => {
      if (result === 'unauthorized') {
        if (confirmedToken === token) confirmedToken = null
        endSignIn()
        if (live) navigate(loginAddress(pathname, search), { replace: true })
        return
      }
      // Any other answer lets the page through; its own requests then decide.
      if (result === 'ok') confirmedToken = token
      if (live) setCheckedToken(token)
    })
    return () => {
      live = false
    }
  }, [token, pathname, search, navigate])

  if (shell) return <>{children}</>
  if (token === null) return <Navigate to={loginAddress(pathname, search)} replace />
  if (checkedToken !== token && confirmedToken !== token) return <SignInChecking />
  return <>{children}</>
}
