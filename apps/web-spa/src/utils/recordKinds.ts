// The record kinds the pages name and mark: one icon and one word each, the
// same in the navigation, the palette, the search page, the graph and the
// links between records.

export type RecordKind = 'contact' | 'interaction' | 'event' | 'action' | 'project' | 'note'

export const RECORD_KINDS: Readonly<Record<RecordKind, { readonly icon: string; readonly label: string }>> = {
  contact: { icon: '👥', label: '联系人' },
  interaction: { icon: '💬', label: '互动' },
  event: { icon: '📅', label: '日程' },
  action: { icon: '✅', label: '待办' },
  project: { icon: '📁', label: '项目' },
  note: { icon: '📝', label: '笔记' },
}

/** The kinds in the order lists of found records show them. */
export const RECORD_KIND_ORDER: readonly RecordKind[] = ['contact', 'interaction', 'event', 'action', 'project', 'note']

/** The "全部" entry and one entry per kind, for the kind filters of the palette and the search page. */
export const KIND_FILTERS: readonly { value: 'all' | RecordKind; label: string; icon: string }[] = [
  { value: 'all', label: '全部', icon: '·' },
  ...RECORD_KIND_ORDER.map((k) => ({ value: k, ...RECORD_KINDS[k] })),
]

/** The kinds whose rows in lists of found records show a date beside the title (a contact shows its company, a project its stage). */
export const DATED_KINDS: ReadonlySet<RecordKind> = new Set(['interaction', 'event', 'action', 'note'])
