// The frame's navigation entries.

import { RECORD_KINDS } from '../utils/recordKinds'

export interface NavItem {
  to: string
  label: string
  icon: string
  /** Active only on the exact path (otherwise also below it). */
  exact?: boolean
}

export const navItems: NavItem[] = [
  { to: '/today', label: '今天', icon: '🎯', exact: true },
  { to: '/contacts', label: RECORD_KINDS.contact.label, icon: RECORD_KINDS.contact.icon },
  { to: '/actions', label: RECORD_KINDS.action.label, icon: RECORD_KINDS.action.icon },
  { to: '/calendar', label: RECORD_KINDS.event.label, icon: RECORD_KINDS.event.icon },
  { to: '/notes', label: RECORD_KINDS.note.label, icon: RECORD_KINDS.note.icon },
  { to: '/projects', label: RECORD_KINDS.project.label, icon: RECORD_KINDS.project.icon },
  { to: '/tags', label: '标签', icon: '🏷️' },
  { to: '/archive', label: '归档', icon: '📦' },
  { to: '/settings', label: '设置', icon: '⚙️' },
]

export const moreItems: NavItem[] = [
  { to: '/projects', label: RECORD_KINDS.project.label, icon: RECORD_KINDS.project.icon },
  { to: '/notes', label: RECORD_KINDS.note.label, icon: RECORD_KINDS.note.icon },
  { to: '/tags', label: '标签', icon: '🏷️' },
  { to: '/archive', label: '归档', icon: '📦' },
  { to: '/settings', label: '设置', icon: '⚙️' },
]

export function isNavActive(item: NavItem, pathname: string): boolean {
  if (item.exact) return pathname === item.to
  return pathname === item.to || pathname.startsWith(`${item.to}/`)
}
