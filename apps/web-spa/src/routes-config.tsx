// The one route table: every address of the page and what it shows.
// Matching picks the most specific route (a literal segment beats a
// parameter), so "/contacts/new" reaches the form, not a contact "new".

import { useEffect, type ComponentType } from 'react'
import { Outlet, useLocation, useNavigate, type RouteObject } from 'react-router'
import { AppShell } from './components/AppShell'
import { ErrorBoundary } from './components/ErrorBoundary'
import { RequireAuth } from './components/RequireAuth'
import NotFound from './routes/NotFound'
import TodayPage from './routes/TodayPage'
import { lazyPage } from './components/lazyPage'
import { preloadOverlays } from './components/shippedOverlays'
import { setOutsideNavigator } from './platform/navigate'
import { navItems } from './components/navItems'
import { ACTION_PRESETS, EVENT_PRESETS } from './features/work/categoryPresets'

export interface AppRoute {
  path: string
  /** The page's name, as later modules export it. */
  name: string
  page: ComponentType
  /** Shown without the frame. */
  bare?: boolean
}

// The first script holds the frame and Today; every other page is a chunk
// of its own, the common ones fetched ahead at idle.
const ContactsList = lazyPage(() => import('./features/contacts/ContactsList'))
const ContactNew = lazyPage(() => import('./features/contacts/ContactNew'))
const ContactEdit = lazyPage(() => import('./features/contacts/ContactEdit'))
const GraphView = lazyPage(() => import('./features/graph/GraphView'))
const NotesList = lazyPage(() => import('./features/notes/NotesList'))
const MdEditor = lazyPage(() => import('./features/notes/MdEditor'))
const NoteNew = lazyPage(() => import('./features/notes/NoteNew'))
const NoteDetail = lazyPage(() => import('./features/notes/NoteDetail').then((m) => ({ default: m.NoteDetail })))
const ProjectsList = lazyPage(() => import('./features/projects/ProjectsList'))
const Calendar = lazyPage(() => import('./features/work/Calendar'))
const ActionsList = lazyPage(() => import('./features/work/ActionsList'))
const ProjectNew = lazyPage(() => import('./features/projects/ProjectNew'))
const ProjectDetail = lazyPage(() => import('./features/projects/ProjectDetail'))
const ProjectEdit = lazyPage(() => import('./features/projects/ProjectEdit'))
const InteractionDetail = lazyPage(() => import('./features/contacts/InteractionDetail'))
const Tags = lazyPage(() => import('./routes/Tags'))
const TagDetail = lazyPage(() => import('./routes/TagDetail'))
const SearchPage = lazyPage(() => import('./routes/Search'))
const ArchivePage = lazyPage(() => import('./routes/Archive'))
const ContactDetail = lazyPage(() => import('./features/contacts/ContactDetail'))
const SettingsPage = lazyPage(() => import('./routes/Settings'))
const LoginPage = lazyPage(() => import('./routes/SignIn').then((m) => ({ default: m.LoginPage })))
const ForgotPasswordPage = lazyPage(() => import('./routes/SignIn').then((m) => ({ default: m.ForgotPasswordPage })))
const ResetPasswordPage = lazyPage(() => import('./routes/SignIn').then((m) => ({ default: m.ResetPasswordPage })))

/** The icons of the frame, the lists' rows and the category presets, painted once ahead. */
const PAGE_ICONS = [...navItems.map((i) => i.icon), ...ACTION_PRESETS.map((p) => p.icon), ...EVENT_PRESETS.map((p) => p.icon), '📦✎🗑✓▼⚡🔍⚠'].join('')

/** Chunks fetched ahead while the page is idle after start, the most visited first. */
export const idlePrefetch: (() => Promise<unknown>)[] = [
  ContactsList.preload,
  () => import('./platform/warmTextPaint').then((m) => m.warmTextPaint(PAGE_ICONS)),
  preloadOverlays,
  // The start page's counters lead to these three.
  ActionsList.preload,
  Calendar.preload,
  ProjectsList.preload,
  // The actions page leads here.
  ArchivePage.preload,
  ContactDetail.preload,
  GraphView.preload,
  () => import('./features/graph/EntityGraph').then((m) => m.warmGraphPaint()),
  NoteDetail.preload,
  NoteNew.preload,
  NotesList.preload,
  () => import('./features/notes/markdown'),
  () => import('./features/notes/noteParts').then((m) => m.preloadEditor()),
]

export const routes: AppRoute[] = [
  { path: '/login', name: 'LoginPage', page: LoginPage, bare: true },
  { path: '/forgot-password', name: 'ForgotPasswordPage', page: ForgotPasswordPage, bare: true },
  { path: '/reset-password', name: 'ResetPasswordPage', page: ResetPasswordPage, bare: true },
  { path: '/today', name: 'TodayPage', page: TodayPage },
  { path: '/contacts', name: 'ContactsList', page: ContactsList },
  { path: '/contacts/:id', name: 'ContactDetail', page: ContactDetail },
  { path: '/contacts/:id/edit', name: 'ContactEdit', page: ContactEdit },
  { path: '/contacts/new', name: 'ContactNew', page: ContactNew },
  { path: '/calendar', name: 'Calendar', page: Calendar },
  { path: '/events/:id', name: 'EventDetail', page: lazyPage(() => import('./features/work/EventDetail')) },
  { path: '/events/:id/edit', name: 'EventEdit', page: lazyPage(() => import('./features/work/EventEdit')) },
  { path: '/events/new', name: 'EventNew', page: lazyPage(() => import('./features/work/EventNew')) },
  { path: '/actions', name: 'ActionsList', page: ActionsList },
  { path: '/actions/:id', name: 'ActionDetail', page: lazyPage(() => import('./features/work/ActionDetail')) },
  { path: '/actions/:id/edit', name: 'ActionEdit', page: lazyPage(() => import('./features/work/ActionEdit')) },
  { path: '/actions/new', name: 'ActionNew', page: lazyPage(() => import('./features/work/ActionNew')) },
  { path: '/projects', name: 'ProjectsList', page: ProjectsList },
  { path: '/projects/new', name: 'ProjectNew', page: ProjectNew },
  { path: '/projects/:id', name: 'ProjectDetail', page: ProjectDetail },
  { path: '/projects/:id/edit', name: 'ProjectEdit', page: ProjectEdit },
  { path: '/interactions/:id', name: 'InteractionDetail', page: InteractionDetail },
  { path: '/tags', name: 'Tags', page: Tags },
  { path: '/tags/:tagId', name: 'TagDetail', page: TagDetail },
  { path: '/search', name: 'SearchPage', page: SearchPage },
  { path: '/settings', name: 'SettingsPage', page: SettingsPage },
  { path: '/settings/api-keys', name: 'ApiKeysPage', page: lazyPage(() => import('./routes/ApiKeys')) },
  { path: '/archive', name: 'ArchivePage', page: ArchivePage },
  { path: '/notes', name: 'NotesList', page: NotesList },
  { path: '/notes/new', name: 'NoteNew', page: NoteNew },
  { path: '/notes/:id', name: 'NoteDetail', page: NoteDetail },
  { path: '/md-editor', name: 'MdEditor', page: MdEditor },
  { path: '/graph/:entityType/:entityId', name: 'GraphView', page: GraphView },
  { path: '*', name: 'NotFound', page: NotFound },
]

/** Hands the router's navigate function to navigation from outside the pages. */
function OutsideNavigation() {
  const navigate = useNavigate()
  useEffect(() => setOutsideNavigator((to, state) => void navigate(to, { state })), [navigate])
  return null
}

/** The routed content inside the error catcher; a new address clears a caught error. */
function RoutedContent() {
  const { pathname } = useLocation()
  return (
    <>
      <OutsideNavigation />
      <ErrorBoundary resetKey={pathname}>
        <Outlet />
      </ErrorBoundary>
    </>
  )
}

/** One router entry per row of the table, in table order. */
export function buildRouterObjects(table: AppRoute[] = routes): RouteObject[] {
  return [
    {
      element: <RoutedContent />,
      children: table.map(({ path, page: Page, bare }) => ({
        path,
        element: bare ? (
          <Page />
        ) : (
          <RequireAuth>
            <AppShell>
              <Page />
            </AppShell>
          </RequireAuth>
        ),
      })),
    },
  ]
}
