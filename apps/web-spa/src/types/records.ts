// Records as they cross the command interface (the backend's JSON forms)
// and the page's own types.

export type Importance = 'low' | 'medium' | 'high' | string

export interface Tag {
  id: string
  user_id: string
  name: string
  color: string | null
  created_at: string
  deleted_at: string | null
}

export interface Contact {
  id: string
  user_id: string
  nickname: string
  name: string | null
  company: string | null
  title: string | null
  address: string | null
  email: string | null
  phone: string | null
  wechat: string | null
  importance: Importance
  last_interaction_at: string
  keep_in_touch_cadence_days: number | null
  created_at: string
  updated_at: string
  deleted_at: string | null
  tags: Tag[]
  avatar_storage_key: string | null
  avatar_mime: string | null
  avatar_width: number | null
  avatar_height: number | null
  avatar_alt_text: string | null
}

export interface Event {
  id: string
  user_id: string
  title: string
  type: string
  start_at: string
  end_at: string | null
  location: string | null
  contact_id: string | null
  project_id: string | null
  reminder_lead_minutes: number | null
  archived_at: string | null
  created_at: string
  updated_at: string
  deleted_at: string | null
  contact_nickname?: string
  project_title?: string
  /** One event's reads (get, create, update): its participants in order, named. */
  participants?: EventParticipant[]
}

/** A participant of an event as the backend names it. */
export interface EventParticipant {
  contact_id: string
  /** The nickname, else the full name; null when the contact has neither or is gone. */
  nickname: string | null
  deleted: boolean
}

export interface Interaction {
  id: string
  user_id: string
  contact_id: string | null
  action_id: string | null
  event_id: string | null
  occurred_at: string
  channel: string | null
  summary: string
  source: 'manual' | 'event' | 'action' | 'archive' | string
  source_ref?: string
  created_at: string
  deleted_at: string | null
  contact_nickname?: string
}

export type ReminderKind = 'time' | 'cadence'

export interface Reminder {
  id: string
  user_id: string
  contact_id: string | null
  event_id: string | null
  trigger_at: string
  kind: ReminderKind
  dispatched: boolean
  dismissed: boolean
  invitation_token: string | null
  created_at: string
  deleted_at: string | null
  contact_nickname?: string
}

export type ProjectTemplate = 'general' | 'sales' | 'product_dev'

export interface Project {
  id: string
  user_id: string
  title: string
  template: ProjectTemplate | string
  stage: string
  start_at: string | null
  due_at: string | null
  completed_at: string | null
  archived_at: string | null
  created_at: string
  updated_at: string
  deleted_at: string | null
}

export interface ProjectContact {
  user_id: string
  project_id: string
  contact_id: string
  role: string | null
  added_at: string
}

export interface ProjectContactWithContact {
  contact: Contact
  role: string | null
  added_at: string
}

export interface Action {
  id: string
  user_id: string
  title: string
  status: string
  priority: number
  category: string | null
  due_at: string | null
  contact_id: string | null
  project_id: string | null
  completed_at: string | null
  archived_at: string | null
  created_at: string
  updated_at: string
  deleted_at: string | null
  contact_nickname?: string
  project_title?: string
}

export interface Note {
  id: string
  user_id: string
  title: string
  body: string
  archived_at: string | null
  created_at: string
  updated_at: string
  deleted_at: string | null
  imported_from: string | null
  imported_at: string | null
  /** In the answer of a save merged with text stored meanwhile: both versions of some place were kept. */
  text_merge?: 'both_kept'
  /** In the answer of such a save: the stored text could not stand with it in one note and was kept as this note. */
  text_kept_apart?: { id: string; title: string }
}

/** A link between two records; event participants are links event → contact "participated". */
export interface EntityLink {
  id: string
  user_id: string
  from_type: string
  from_id: string
  to_type: string
  to_id: string
  relation_type: string
  role: string
  label?: string
  created_at?: string
}

export type NoteEntityType = 'contact' | 'project' | 'action' | 'event' | 'interaction'

export interface NoteEntityLink {
  entity_type: NoteEntityType
  entity_id: string
}

export interface NoteBacklink {
  note_id: string
  note_title: string
  snippet: string
  updated_at: string
}

export interface Setting {
  id: string
  user_id: string
  key: string
  value: string
  updated_at: string
}

export interface SearchResults {
  contacts: Contact[]
  interactions: Interaction[]
  events: Event[]
  actions: Action[]
  projects: Project[]
  notes: Note[]
}

/** How many rows of each kind match a search, whatever its limit. */
export type SearchCounts = Record<keyof SearchResults, number>

export interface LocalUser {
  id: string
  name: string | null
  email: string | null
}

export interface StartupInfo {
  server_ready: boolean
  error: string | null
  /** Why the data file did not open: "damaged", "read_only", "locked", "disk_full", "cannot_open". */
  problem?: string | null
  /** The data file's path. */
  path?: string | null
  /** The file the details were written to; null when the data folder could not take it. */
  error_log?: string | null
}

export interface CloudStatus {
  linked: boolean
  server_url: string | null
  user_email: string | null
  last_pulled_revision: number
  last_pushed_revision: number
}

export interface SyncConflict {
  kind: string
  row_id: string
  reason: string
  /** On the one entry that stands for the conflicts the backend did not list: how many. */
  unlisted?: number
}

export interface CloudSyncResult {
  pushed: number
  pulled: number
  conflicts: number
  conflict_details: SyncConflict[]
}

export interface CloudLoginInput {
  server_url: string
  email: string
  password: string
}

export type EntityGraphNodeType = 'contact' | 'project' | 'event' | 'action' | 'note' | 'interaction' | 'tag'

export interface EntityGraphNode {
  id: string
  entity_type: EntityGraphNodeType
  label: string
  subtitle?: string
  is_center: boolean
}

export interface EntityGraphEdge {
  from_type: EntityGraphNodeType
  from_id: string
  to_type: EntityGraphNodeType
  to_id: string
  relation: string
  label?: string
}

export interface EntityGraphResponse {
  center_type: EntityGraphNodeType
  center_id: string
  depth: number
  nodes: EntityGraphNode[]
  edges: EntityGraphEdge[]
}

export interface MediaItem {
  id: string
  user_id: string
  kind: string
  owner_type: string
  owner_id: string
  mime: string
  size_bytes: number
  storage_key: string
  width?: number
  height?: number
  sha256?: string
  filename?: string
  alt_text?: string
  created_at?: string
  updated_at?: string
}

export interface UploadMediaInput {
  kind: string
  owner_type: string
  owner_id: string
  bytes: Uint8Array | ArrayBuffer
  mime: string
  filename?: string
}

export interface ListMediaParams {
  kind: string
  owner_type: string
  owner_id: string
}

export type MdEncoding = 'utf-8' | 'utf-8-bom' | 'gbk' | 'gb18030' | 'unknown' | string

export interface MdReadResult {
  content: string
  encoding: MdEncoding
  size_bytes: number
  mtime_unix_ms: number
  bom_detected: boolean
  had_replacement_chars: boolean
}

/** A note as the note list shows it: the start of its body, not the whole (read when the note opens). */
export interface NoteRow {
  id: string
  title: string
  /** The body's first 300 characters. */
  excerpt: string
  /** The body goes on past the excerpt. */
  excerpt_cut: boolean
  created_at: string
  updated_at: string
}

/** The kept text of a note the user no longer has, as the notes page lists it (the whole text is found by its key). */
export interface GoneNoteCopy {
  key: string
  saved_at: string
  /** The kept title, cut like the excerpt. */
  title: string
  title_cut: boolean
  /** The kept body's first 300 characters. */
  excerpt: string
  excerpt_cut: boolean
}

/** A kept copy as listed: its key and when it was kept (its text is found by its key). */
export interface RecoveryCopyEntry {
  key: string
  saved_at: string
}

/** Unsaved text kept by the program at an end it could not ask about. */
export interface RecoveryCopy {
  key: string
  /** UTC "%Y-%m-%dT%H:%M:%S.mmmZ" */
  saved_at: string
  text: string
  /** What the input was made over (a file's size and time as the editor read it), when the page gave it. */
  base?: string | null
}

/** The file as the editor read or last saved it: a save over a file changed since is refused. */

export interface MdSeenFile {
  size_bytes: number
  mtime_unix_ms: number
}

export interface MdWriteResult {
  mtime_unix_ms: number
  size_bytes: number
  /** Characters a "gbk" save wrote as "&#…;" references; absent when none. */
  outside_gbk?: number
}

export interface MdRecentFile {
  path: string
  last_opened_at: number
}

// Import and conversion records are passed through as the backend gives them.
export type MdImportInput = Record<string, unknown>
export type MdImportResult = Record<string, unknown>
export type MdImportStatus = Record<string, unknown>
export type ConvertResult = Record<string, unknown>

export interface ConvertFormatInfo {
  extension: string
  label: string
  via_converter: boolean
}

export interface ParsedQuick {
  kind: 'event' | 'action' | 'interaction' | 'note'
  kind_score: number
  due: string | null
  /** The end of a range of time in the line ("下午2点到4点"); absent without one. */
  end?: string
  contact_id: string | null
  contact_match_score: number
  summary: string
  raw: string
  confidence: number
}

/** The fields read off a business card's photo; each may be missing. */
export interface ScannedFields {
  name?: string | null
  company?: string | null
  title?: string | null
  email?: string | null
  phone?: string[] | null
  address?: string | null
}

/** A business card's recognition: the text read, its confidence and languages, the fields. */
export interface ScanResult {
  raw_text: string
  avg_confidence: number
  langs_actual: string[]
  fields: ScannedFields
}

export interface ArchiveSummary {
  action_count: number
  event_count: number
  project_count: number
  action_30d: number
  event_30d: number
  project_30d: number
}

export interface ArchiveCounts {
  action: number
  event: number
  project: number
}

export interface ArchivedItem {
  id: string
  title: string
  archived_at: string
}

export type ArchiveEntity = 'action' | 'event' | 'project'

/** One page of an archived list: newest archived first. */
export interface ArchivePage {
  limit?: number
  offset?: number
}

/** Today's due actions: the first ones by priority, and the true counts. */
export interface DueActions {
  items: Action[]
  total: number
  overdue: number
}

export interface DueActionsParams {
  /** An instant: only actions due before it (the end of the day after tomorrow). */
  before: string
  now: string
  limit?: number
}

/** The four groups of the actions board. */
export type ActionGroup = 'inbox' | 'open' | 'waiting' | 'done'

export interface ActionBoardCountsParams {
  now: string
  /** Today's local midnight, as an instant. */
  day_start: string
  priority?: number | null
  search?: string | null
}

/** The board's figures over every current action: group sizes and overdue counts follow the filters, priorities do not. */
export interface ActionBoardCounts {
  groups: Record<ActionGroup, { count: number; overdue: number }>
  overdue: number
  done_today: number
  all: number
  priorities: Record<'0' | '1' | '2' | '3', number>
}

/** The contacts list's true figures under its filters. */
export interface ContactListCounts {
  total: number
  importance: { all: number; high: number; medium: number; low: number }
  /** untagged: of all, the contacts without a tag. */
  tags: { all: number; untagged: number; counts: { tag_id: string; count: number }[] }
}

/** The projects list's figures over every project that is not archived. */
export interface ProjectListCounts {
  all: number
  active: number
  done: number
  /** By template name. */
  templates: Record<string, number>
  /** How many the filters asked with keep. */
  matching: number
}

export interface KeepInTouchDue {
  items: Contact[]
  total: number
}

export interface ProjectCounts {
  actions: { total: number; inbox: number; open: number; waiting: number; done: number }
  events: { total: number; coming: number }
}

/** An API key of a cloud account as the key list shows it (never the key itself). */
export interface ApiKeySummary {
  id: string
  name: string
  /** The key's first characters, shown so the user can tell keys apart. */
  prefix: string
  /** The key's last four characters. */
  last4: string
  created_at: string
  last_used_at: string | null
}

/** A key with its plain text, as creating or revealing one returns it. */
export interface ApiKeyRevealed {
  id?: string
  name: string
  prefix: string
  last4: string
  created_at: string
  /** The whole key in plain text. */
  key: string
}

export interface CreateApiKeyInput {
  name: string
}
