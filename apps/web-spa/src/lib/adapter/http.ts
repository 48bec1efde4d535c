// HttpAdapter: the adapter of browser mode, where the page talks to the cloud
// service's REST interface instead of the desktop backend.  Browser mode is
// not offered by this build yet: every operation rejects with one clear text,
// so a page opened in a plain browser shows that instead of failing silently.

import type { TandrelAdapter } from './types'

export const BROWSER_MODE_UNAVAILABLE = '浏览器模式尚未提供，请在 Tandrel 桌面程序中使用'

function unavailable(): Promise<never> {
  return Promise.reject(new Error(BROWSER_MODE_UNAVAILABLE))
}

function group<K extends keyof TandrelAdapter>(names: string[]): TandrelAdapter[K] {
  return Object.fromEntries(names.map((n) => [n, unavailable])) as unknown as TandrelAdapter[K]
}

export class HttpAdapter implements TandrelAdapter {
  readonly baseUrl: string
  constructor(baseUrl = '') {
    this.baseUrl = baseUrl
  }
  getLocalUser = unavailable
  getStartupInfo = unavailable
  contacts = group<'contacts'>(['list', 'get', 'create', 'update', 'delete'])
  projects = group<'projects'>(['list', 'get', 'create', 'update', 'delete', 'stages'])
  events = group<'events'>(['list', 'get', 'create', 'update', 'delete', 'upcoming'])
  actions = group<'actions'>(['list', 'get', 'create', 'update', 'delete'])
  eventParticipants = group<'eventParticipants'>(['list', 'add', 'remove'])
  projectContacts = group<'projectContacts'>(['list', 'add', 'remove'])
  interactions = group<'interactions'>(['list', 'get', 'create', 'update', 'delete'])
  reminders = group<'reminders'>(['list', 'create', 'update', 'delete', 'dismiss'])
  notifications = group<'notifications'>(['show', 'requestPermission', 'permission'])
  tags = group<'tags'>(['list', 'create', 'update', 'delete'])
  notes = group<'notes'>(['list', 'get', 'create', 'update', 'delete', 'listBacklinks', 'listEntityLinks'])
  settings = group<'settings'>(['list', 'upsert', 'delete'])
  backup = group<'backup'>(['save'])
  search = group<'search'>(['query'])
  graph = group<'graph'>(['get'])
  archive = group<'archive'>(['summary', 'counts', 'list', 'unarchiveOne', 'bulkUnarchive', 'sweep'])
  cloud = group<'cloud'>(['status', 'login', 'logout', 'syncNow', 'repairRepush'])
  md = group<'md'>([
    'readFile', 'writeFile', 'getFileInfo', 'openDialog', 'saveDialog', 'convertExternalFile',
    'convertSupportedFormats', 'convertSiblingMdPath', 'getRecentFiles', 'addRecentFile',
    'clearRecentFiles', 'checkImportStatus', 'importToLibrary', 'exportNoteAsMd',
  ])
  apiKeys = group<'apiKeys'>(['list', 'create', 'reveal', 'revoke'])
  media = group<'media'>(['upload', 'getBlobDataUrl', 'url', 'listByOwner', 'delete'])
}
