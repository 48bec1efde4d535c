import { describe, expect, it } from 'vitest'
import { moreItems, navItems } from '../../src/components/navItems'
import { QUICK_KINDS } from '../../src/components/QuickCapture'
import { TYPE_META } from '../../src/features/graph/graph'
import { PALETTE_FILTERS } from '../../src/utils/overlayRules'
import { FILTERS, searchSections } from '../../src/routes/Search'

const none = { contacts: [], interactions: [], events: [], actions: [], projects: [], notes: [] }

// Every place that marks a record kind, as [where, kind word, icon].
const marks: [string, string, string][] = [
  ...navItems.map((n): [string, string, string] => ['navigation', n.label, n.icon]),
  ...moreItems.map((n): [string, string, string] => ['更多 sheet', n.label, n.icon]),
  ...PALETTE_FILTERS.filter((f) => f.value !== 'all').map((f): [string, string, string] => ['palette filter', f.label, f.icon]),
  ...FILTERS.filter((f) => f.value !== 'all').map((f): [string, string, string] => ['search filter', f.label, f.icon]),
  ...searchSections(none).map((s): [string, string, string] => ['search section', s.title, s.icon]),
  ...Object.values(TYPE_META).map((m): [string, string, string] => ['graph', m.label, m.icon]),
  ...QUICK_KINDS.filter((k) => k.value !== 'event').map((k): [string, string, string] => ['quick capture', k.label, k.icon]),
]

describe('record kinds', () => {
  it.each(['联系人', '互动', '日程', '待办', '项目', '笔记'])('%s wears one icon everywhere', (word) => {
    const icons = new Set(marks.filter(([, label]) => label === word).map(([, , icon]) => icon))
    expect(marks.filter(([, label]) => label === word).length).toBeGreaterThan(1)
    expect([...icons]).toHaveLength(1)
  })

  it('no two kinds or pages share an icon', () => {
    const byIcon = new Map<string, Set<string>>()
    for (const [, label, icon] of marks) byIcon.set(icon, (byIcon.get(icon) ?? new Set()).add(label))
    expect([...byIcon].filter(([, labels]) => labels.size > 1)).toEqual([])
  })
})
