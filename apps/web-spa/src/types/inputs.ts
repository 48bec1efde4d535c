// What the commands take: the arguments of the adapter's calls.

import type { ActionGroup, Contact, Note, NoteEntityLink, NoteRow, Project, ReminderKind } from './records'

export interface ListContactsParams {
  user_id?: string
  tag_id?: string | null
  search?: string | null
  importance?: string | null
  sort_by?: 'last_interaction_at' | 'nickname' | 'created_at' | 'updated_at' | string
  limit?: number
  cursor?: string | null
}

export interface CreateContactInput {
  user_id: string
  nickname: string
  name?: string | null
  company?: string | null
  title?: string | null
  address?: string | null
  email?: string | null
  phone?: string | null
  wechat?: string | null
  importance?: string | null
  tag_ids?: string[] | null
  keep_in_touch_cadence_days?: number | null
}

export type UpdateContactInput = { id: string } & Partial<Omit<CreateContactInput, 'user_id'>>

export interface ListProjectsParams {
  user_id?: string
  template?: string
  stage?: string
  archived?: string
  limit?: number
  /** "false": only the projects not completed. */
  completed?: string
}

/** One page of the projects list: the live projects that are not archived, newest update first. */
export interface ProjectPageParams {
  user_id?: string
  /** Held in the title or the stage. */
  search?: string | null
  template?: string | null
  /** "active": not completed; "done": completed. */
  status?: 'active' | 'done' | null
  cursor?: string | null
  limit?: number
}

export interface CreateProjectInput {
  user_id: string
  title: string
  template: string
  start_at?: string | null
  due_at?: string | null
  /** The start stage; absent or null: the template's first stage. */
  stage?: string | null
}

export interface UpdateProjectInput {
  id: string
  title?: string | null
  stage?: string | null
  start_at?: string | null
  due_at?: string | null
  completed_at?: string | null
  archived_at?: string | null
}

export interface ListEventsParams {
  user_id?: string
  contact_id?: string
  project_id?: string
  start_after?: string
  start_before?: string
  /** Keeps events whose end (or start, without an end) is not before this. */
  ends_after?: string
  archived?: string
  limit?: number
  /** "newest": the latest start first (a history); otherwise the earliest first. */
  order?: 'newest'
}

export interface CreateEventInput {
  user_id: string
  title: string
  type: string
  start_at: string
  end_at?: string | null
  location?: string | null
  contact_id?: string | null
  project_id?: string | null
  reminder_lead_minutes?: number | null
  /** The chosen participants in order; the backend keeps only contact_id, the page links them itself. */
  participant_contact_ids?: string[] | null
}

export type UpdateEventInput = { id: string; archived_at?: string | null } & Partial<Omit<CreateEventInput, 'user_id'>>

export interface ListActionsParams {
  user_id?: string
  status?: string
  contact_id?: string
  project_id?: string
  archived?: string
  limit?: number
  /** One group of the board ("cancelled" and "dropped" are done, any other status inbox). */
  group?: ActionGroup
  priority?: number | null
  /** Title, category or contact nickname contains it (ASCII letters without case). */
  search?: string | null
  /** "board": higher priority first, then the earlier due time, a due time before none. */
  order?: 'board'
  offset?: number
}

export interface CreateActionInput {
  user_id: string
  title: string
  status?: string | null
  priority?: number | null
  category?: string | null
  due_at?: string | null
  contact_id?: string | null
  project_id?: string | null
}

export type UpdateActionInput = {
  id: string
  completed_at?: string | null
  archived_at?: string | null
} & Partial<Omit<CreateActionInput, 'user_id'>>

export interface ListInteractionsParams {
  user_id?: string
  contact_id?: string
  action_id?: string
  event_id?: string
  limit?: number
}

export interface CreateInteractionInput {
  user_id: string
  occurred_at: string
  summary: string
  contact_id?: string | null
  action_id?: string | null
  event_id?: string | null
  channel?: string | null
}

export type UpdateInteractionInput = { id: string } & Partial<Omit<CreateInteractionInput, 'user_id'>>

export interface ListRemindersParams {
  user_id?: string
  contact_id?: string
  event_id?: string
  include_dismissed?: boolean
  limit?: number
}

export interface CreateReminderInput {
  user_id: string
  trigger_at: string
  contact_id?: string | null
  event_id?: string | null
  kind?: ReminderKind | null
  invitation_token?: string | null
}

export interface UpdateReminderInput {
  id: string
  trigger_at?: string | null
  kind?: ReminderKind | null
  dispatched?: boolean | null
  dismissed?: boolean | null
}

export interface CreateTagInput {
  user_id: string
  name: string
}

export interface UpdateTagInput {
  id: string
  name?: string | null
}

export interface CreateNoteInput {
  title: string
  body: string
  entity_links?: NoteEntityLink[]
}

export interface UpdateNoteInput {
  id?: string
  title?: string
  body?: string
  entity_links?: NoteEntityLink[]
  /** The stored body the edit started from: a body stored since (another device's text) is merged with the edit. */
  base_body?: string
}

/** One page of a cursor-paged list. */
export interface Page<T> {
  items: T[]
  cursor: string | null
  has_more: boolean
}
export type ListContactsResult = Page<Contact>
export type ListNotesResult = Page<Note>
export type NoteRowPage = Page<NoteRow>
export type ProjectPage = Page<Project>

/** A record the note link picker offers. */
export interface LinkCandidate {
  id: string
  /** Nickname (else name), title or summary. */
  label: string
  /** An event's start, an action's due time or an interaction's time, as stored. */
  at: string | null
  /** Company, stage, location, status or channel. */
  detail: string | null
  archived: boolean
}

export interface LinkCandidates {
  items: LinkCandidate[]
  /** Every match, not only the items. */
  total: number
}

export interface NotificationInput {
  title: string
  body?: string
  tag?: string
}

export type NotificationPermission = 'granted' | 'denied' | 'default'
