// The phone-width navigation: four tabs, a "more" tab with its sheet, and the
// floating search button.

import { useState } from 'react'
import { Link, useLocation } from 'react-router'
import { MoreSheet } from './MoreSheet'
import { isNavActive, navItems } from './navItems'
import { useGlobalSearch } from './overlays'

export function BottomNav() {
  const { pathname } = useLocation()
  const search = useGlobalSearch()
  const [moreOpen, setMoreOpen] = useState(false)
  return (
    <>
      <button type="button" className="bottom-nav__search" aria-label="搜索" onClick={() => search.open('')}>
        🔍
      </button>
      <nav className="bottom-nav" aria-label="主导航">
        {navItems.slice(0, 4).map((item) => {
          const active = isNavActive(item, pathname)
          return (
            <Link
              key={item.to}
              to={item.to}
              className={`bottom-nav__tab${active ? ' bottom-nav__tab--active' : ''}`}
              aria-current={active ? 'page' : undefined}
            >
              <span className="bottom-nav__icon" aria-hidden="true">
                {item.icon}
              </span>
              <span className="bottom-nav__label">{item.label}</span>
            </Link>
          )
        })}
        <button
          type="button"
          className={`bottom-nav__tab${moreOpen ? ' bottom-nav__tab--active' : ''}`}
          aria-label="打开更多"
          aria-expanded={moreOpen}
          onClick={() => setMoreOpen(true)}
        >
          <span className="bottom-nav__icon" aria-hidden="true">
            ⋯
          </span>
          <span className="bottom-nav__label">更多</span>
        </button>
      </nav>
      {moreOpen && <MoreSheet onClose={() => setMoreOpen(false)} />}
    </>
  )
}
