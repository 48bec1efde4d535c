// The frame of every framed page: the navigation (a sidebar on wide windows,
// a drawer on narrower ones, the bottom bar on phones) and the page area.

import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react'
import { Link, useLocation, useNavigationType } from 'react-router'
import { useFloatingAside } from '../hooks/useFloatingAside'
import { inDesktopShell } from '../lib/adapter'
import { useLocalUser } from '../lib/data/start'
import { endSignIn } from '../lib/auth/storage'
import { navigateOutside } from '../platform/navigate'
import { readStorage, writeStorage } from '../platform/storage'
import { BottomNav } from './BottomNav'
import { isNavActive, navItems } from './navItems'
import { useGlobalSearch, useQuickCapture } from './overlays'
import { useDialogFocus } from '../hooks/useDialogFocus'

export const SIDEBAR_COLLAPSED_KEY = 'tandrel:sidebar-collapsed'

function UserRow({ collapsed }: { collapsed: boolean }) {
  const { data, isLoading } = useLocalUser()
  const label = isLoading ? '加载中…' : data?.name || data?.email || '未登录'
  return (
    <div className="app-shell__user">
      <span className="app-shell__user-dot" aria-hidden="true">
        ●
      </span>
      {!collapsed && <span className="app-shell__user-name">{label}</span>}
      {!inDesktopShell() && !collapsed && (
        <button
          type="button"
          className="app-shell__logout"
          aria-label="退出登录"
          title="退出登录"
          onClick={() => {
            endSignIn()
            navigateOutside('/login')
          }}
        >
          登出
        </button>
      )}
    </div>
  )
}

/** While the drawer is open it holds the keyboard as a dialog does: Tab stays inside, Escape closes it, the focus goes back to ☰. */
function DrawerFocus({ drawer, onClose }: { drawer: RefObject<HTMLElement | null>; onClose: () => void }) {
  useDialogFocus(drawer, onClose)
  return null
}

export function AppShell({ children }: { children?: ReactNode }) {
  const { pathname } = useLocation()
  const navigationType = useNavigationType()
  const contentRef = useRef<HTMLElement>(null)
  // A page reached by a link opens at its top; back and forward keep the
  // position the content area had, and so does a page that only replaces
  // its own entry's state (the board forgetting a new action it showed).
  const shownPath = useRef(pathname)
  useLayoutEffect(() => {
    const samePage = shownPath.current === pathname
    shownPath.current = pathname
    if (navigationType === 'POP' || (navigationType === 'REPLACE' && samePage)) return
    if (contentRef.current) contentRef.current.scrollTop = 0
  }, [pathname, navigationType])
  const quick = useQuickCapture()
  const search = useGlobalSearch()
  useFloatingAside()
  const [drawerOpen, setDrawerOpen] = useState(false)
  const drawerRef = useRef<HTMLElement>(null)
  const [collapsed, setCollapsed] = useState(() => readStorage(SIDEBAR_COLLAPSED_KEY) === '1')

  const toggleCollapsed = () => {
    const next = !collapsed
    setCollapsed(next)
    writeStorage(SIDEBAR_COLLAPSED_KEY, next ? '1' : '0')
  }

  const closeDrawer = () => setDrawerOpen(false)

  const classes = ['app-shell']
  if (collapsed) classes.push('app-shell--collapsed')
  if (drawerOpen) classes.push('app-shell--drawer-open')

  return (
    <div className={classes.join(' ')}>
      <button type="button" className="app-shell__drawer-button" aria-label="打开菜单" onClick={() => setDrawerOpen(true)}>
        ☰
      </button>
      {drawerOpen && <div className="app-shell__backdrop" onClick={closeDrawer} data-testid="drawer-backdrop" />}
      {drawerOpen && <DrawerFocus drawer={drawerRef} onClose={closeDrawer} />}
      <aside
        ref={drawerRef}
        className="app-shell__sidebar"
        {...(drawerOpen ? { role: 'dialog', 'aria-modal': true, 'aria-label': '菜单' } : {})}
      >
        <nav className="app-shell__nav" aria-label="导航菜单">
          <button
            type="button"
            className="app-shell__search"
            aria-label="搜索"
            onClick={() => {
              closeDrawer()
              search.open('')
            }}
          >
            <span aria-hidden="true">🔍</span>
            <span className="app-shell__search-text">搜索…</span>
            <kbd className="app-shell__kbd">/</kbd>
          </button>
          <div className="app-shell__brand">
            <img src="/logo.svg" alt="Tandrel" className="app-shell__logo" />
            <div className="app-shell__brand-text">
              <span className="app-shell__brand-name">Tandrel</span>
              <span className="app-shell__tagline">管好人和事</span>
            </div>
            <button type="button" className="app-shell__drawer-close" aria-label="关闭菜单" onClick={closeDrawer}>
              ✕
            </button>
          </div>
          <button
            type="button"
            className="app-shell__collapse"
            aria-label={collapsed ? '展开菜单' : '收起菜单'}
            title={collapsed ? '展开菜单' : '收起菜单'}
            onClick={toggleCollapsed}
          >
            {collapsed ? '»' : '«'}
          </button>
          <ul className="app-shell__menu">
            <li>
              <button
                type="button"
                className="app-shell__menu-item app-shell__menu-item--quick"
                onClick={() => {
                  closeDrawer()
                  quick.open('')
                }}
              >
                <span className="app-shell__menu-icon" aria-hidden="true">
                  ⚡
                </span>
                <span className="app-shell__menu-label">快速记录</span>
                <kbd className="app-shell__hint">\</kbd>
              </button>
            </li>
            {navItems.map((item) => {
              const active = isNavActive(item, pathname)
              return (
                <li key={item.to}>
                  <Link
                    to={item.to}
                    className={`app-shell__menu-item${active ? ' app-shell__menu-item--active' : ''}`}
                    aria-current={active ? 'page' : undefined}
                    title={collapsed ? item.label : undefined}
                    onClick={closeDrawer}
                  >
                    <span className="app-shell__menu-icon" aria-hidden="true">
                      {item.icon}
                    </span>
                    <span className="app-shell__menu-label">{item.label}</span>
                  </Link>
                </li>
              )
            })}
          </ul>
        </nav>
        <UserRow collapsed={collapsed} />
      </aside>
      <main ref={contentRef} className="app-shell__content">
        {children}
      </main>
      <BottomNav />
    </div>
  )
}
