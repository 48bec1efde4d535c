// Action, event and note records for page tests.

import type { Action, Event, Note } from '../../src/types'

export function action(id: string, extra: Partial<Action> = {}): Action {
  return {
    id,
    user_id: 'local-default',
    title: `待办${id}`,
    status: 'inbox',
    priority: 0,
    category: null,
    due_at: null,
    contact_id: null,
    project_id: null,
    completed_at: null,
    archived_at: null,
    created_at: '2026-12-01T00:00:00.000Z',
    updated_at: '2026-12-01T00:00:00.000Z',
    deleted_at: null,
    ...extra,
  }
}

export function event(id: string, extra: Partial<Event> = {}): Event {
  return {
    id,
    user_id: 'local-default',
    title: `日程${id}`,
    type: '会议',
    start_at: '2026-12-05T06:30:00.000Z',
    end_at: null,
    location: null,
    contact_id: null,
    project_id: null,
    reminder_lead_minutes: null,
    archived_at: null,
    created_at: '2026-12-01T00:00:00.000Z',
    updated_at: '2026-12-01T00:00:00.000Z',
    deleted_at: null,
    ...extra,
  }
}

export function project(id: string, title: string, stage = '进行中') {
  return {
    id,
    user_id: 'local-default',
    title,
    template: 'general',
    stage,
    start_at: null,
    due_at: null,
    completed_at: null,
    archived_at: null,
    created_at: '2026-12-01T00:00:00.000Z',
    updated_at: '2026-12-01T00:00:00.000Z',
    deleted_at: null,
  }
}

/** A note as the backend answers it; `extra` sets any field. */
export function note(id: string, extra: Partial<Note> = {}): Note {
  return {
    id,
    user_id: 'local-default',
    title: `标题${id}`,
    body: `正文${id}`,
    archived_at: null,
    created_at: '2026-01-01T00:00:00.000Z',
    updated_at: '2026-01-01T00:00:00.000Z',
    deleted_at: null,
    imported_from: null,
    imported_at: null,
    ...extra,
  }
}
