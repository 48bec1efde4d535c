// The frame's navigation entries.

export interface NavItem {
  to: string
  label: string
  icon: string
  /** Active only on the exact path (otherwise also below it). */
  exact?: boolean
}

export const navItems: NavItem[] = [
  { to: '/today', label: '今天', icon: '🎯', exact: true },
  { to: '/contacts', label: '联系人', icon: '👥' },
  { to: '/actions', label: '待办', icon: '✅' },
  { to: '/calendar', label: '日程', icon: '📅' },
  { to: '/notes', label: '笔记', icon: '📝' },
  { to: '/projects', label: '项目', icon: '📁' },
  { to: '/tags', label: '标签', icon: '🏷️' },
  { to: '/archive', label: '归档', icon: '📦' },
  { to: '/settings', label: '设置', icon: '⚙️' },
]

export const moreItems: NavItem[] = [
  { to: '/projects', label: '项目', icon: '📁' },
  { to: '/notes', label: '笔记', icon: '📝' },
  { to: '/tags', label: '标签', icon: '🏷️' },
  { to: '/archive', label: '归档', icon: '📦' },
  { to: '/settings', label: '设置', icon: '⚙️' },
]

export function isNavActive(item: NavItem, pathname: string): boolean {
  if (item.exact) return pathname === item.to
  return pathname === item.to || pathname.startsWith(`${item.to}/`)
}
