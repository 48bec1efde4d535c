// The frame of every framed page: the navigation (a sidebar on wide windows,
// a drawer on narrower ones, the bottom bar on phones), the release tip and
// the page area.

import { useEffect, useState, type ReactNode } from 'react'
import { Link, useLocation } from 'react-router'
import { inDesktopShell } from '../lib/adapter'
import { useLocalUser } from '../lib/auth'
import { endSignIn } from '../lib/auth/storage'
import { navigateOutside } from '../lib/navigate'
import { INSTALL_ID_KEY } from '../lib/installId'
import { readStorage, writeStorage } from '../lib/storage'
import { BottomNav } from './BottomNav'
import { isNavActive, navItems } from './navItems'
import { useGlobalSearch, useQuickCapture } from './overlays'

export const SIDEBAR_COLLAPSED_KEY = 'tandrel:sidebar-collapsed'
export const TIP_DISMISSED_KEY = 'v108-tip-dismissed'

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

export function AppShell({ children }: { children?: ReactNode }) {
  const { pathname } = useLocation()
  const quick = useQuickCapture()
  const search = useGlobalSearch()
  const [drawerOpen, setDrawerOpen] = useState(false)
  const [collapsed, setCollapsed] = useState(() => readStorage(SIDEBAR_COLLAPSED_KEY) === '1')
  const [tipShown, setTipShown] = useState(() => {
    let value: string | null
    let returning: boolean
    try {
      value = window.localStorage.getItem(TIP_DISMISSED_KEY)
      // The installation id is stored during every earlier run, so without
      // one this is the first run: what is new in this version is news only
      // to someone who used an older one.
      returning = window.localStorage.getItem(INSTALL_ID_KEY) !== null
    } catch {
      return false // without local storage there is no tip
    }
    if (value === '1') return false
    if (!returning) writeStorage(TIP_DISMISSED_KEY, '1')
    return returning
  })

  useEffect(() => {
    if (!drawerOpen) return
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setDrawerOpen(false)
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [drawerOpen])

  const toggleCollapsed = () => {
    const next = !collapsed
    setCollapsed(next)
    writeStorage(SIDEBAR_COLLAPSED_KEY, next ? '1' : '0')
  }

  const dismissTip = () => {
    writeStorage(TIP_DISMISSED_KEY, '1')
    setTipShown(false)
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
      <aside className="app-shell__sidebar">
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
      <main className="app-shell__content">
        {tipShown && (
          <div className="release-tip">
            <span aria-hidden="true">📦</span> <strong>v1.0.8 新增</strong>
            <span>：名片 OCR 扫描、语音输入、联系人头像、快速记录等。</span>
            <button type="button" className="release-tip__close" aria-label="关闭提示" onClick={dismissTip}>
              知道了
            </button>
          </div>
        )}
        {children}
      </main>
      <BottomNav />
    </div>
  )
}
