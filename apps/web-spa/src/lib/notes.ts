// Pure helpers of the note pages: ages, date groups, snippets, file names,
// the save label and the templates.

import type { NoteEntityType } from './adapter/types'

/** The kinds a note links to, in order, with their labels. */
export const ENTITY_LABELS: [NoteEntityType, string][] = [
  ['contact', '联系人'],
  ['project', '项目'],
  ['event', '日程'],
  ['action', '待办'],
  ['interaction', '互动'],
]

export const ENTITY_KIND_LABEL: Record<NoteEntityType, string> = Object.fromEntries(ENTITY_LABELS) as Record<
  NoteEntityType,
  string
>

function parseTime(iso: string | null | undefined): number | null {
  if (typeof iso !== 'string' || iso === '') return null
  const t = Date.parse(iso)
  return Number.isNaN(t) ? null : t
}

/** Age of a time as "刚刚", "{m}分钟前", "{h}小时前", "{d}天前" or a short date; '' when unreadable. */
export function relTime(iso: string | null | undefined, now: Date = new Date()): string {
  const t = parseTime(iso)
  if (t === null) return ''
  const m = Math.floor((now.getTime() - t) / 60_000)
  if (m < 1) return '刚刚'
  if (m < 60) return `${m}分钟前`
  const h = Math.floor(m / 60)
  if (h < 24) return `${h}小时前`
  const d = Math.floor(h / 24)
  if (d < 7) return `${d}天前`
  return new Date(t).toLocaleDateString('zh-CN', { month: 'numeric', day: 'numeric' })
}

export const DATE_BUCKETS = ['今天', '昨天', '本周', '过去 30 天', '更早'] as const
export type DateBucket = (typeof DATE_BUCKETS)[number]

/** Local calendar day number (days since the epoch), independent of daylight saving shifts. */
function localDayNumber(d: Date): number {
  return Math.floor(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86_400_000)
}

/** Group of a note by the local calendar days between its time and today. */
export function dateBucket(iso: string | null | undefined, now: Date = new Date()): DateBucket {
  const t = parseTime(iso)
  if (t === null) return '更早'
  const days = localDayNumber(now) - localDayNumber(new Date(t))
  if (days <= 0) return '今天'
  if (days === 1) return '昨天'
  if (days <= 6) return '本周'
  if (days <= 29) return '过去 30 天'
  return '更早'
}

/** Plain text of a Markdown body for snippets. */
/**
 * What an entity link "[[contact:张三]]" reads as: the kind's label, a
 * full-width colon and the title ("联系人：张三"); null for a kind no link
 * may name.
 */
export function entityLinkText(kind: string, title: string): string | null {
  const label = (ENTITY_KIND_LABEL as Record<string, string | undefined>)[kind.toLowerCase()]
  return label === undefined ? null : `${label}：${title.trim()}`
}

export function stripMarkdown(body: string): string {
  return body
    .replace(/\[\[([^\]]*)\]\]/g, (_whole, inner: string) => {
      const m = /^([A-Za-z]+):(.*)$/s.exec(inner)
      return (m && m[2].trim() !== '' && entityLinkText(m[1], m[2])) || inner
    })
    .replace(/^#+\s*/gm, '')
    .replace(/\*\*([^*\n]+)\*\*/g, '$1')
    .replace(/(^|[^*])\*([^*\n]+)\*(?!\*)/g, '$1$2')
    .replace(/`([^`]*)`/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\s+/g, ' ')
    .trim()
}

export const SNIPPET_LIMIT = 100

/** The snippet of a body: plain text cut to 100 characters with "…". */
export function noteSnippet(body: string | null | undefined): string {
  const plain = stripMarkdown(body ?? '')
  return plain.length > SNIPPET_LIMIT ? `${plain.slice(0, SNIPPET_LIMIT)}…` : plain
}

/** File name proposed for exporting a note. */
export function exportFileName(title: string): string {
  const base = title.trim() || 'note'
  return `${base.replace(/[\\/:*?"<>|]/g, '_')}.md`
}

/** The title stored for an edited title ("（无标题）" when blank). */
export function storedTitle(title: string): string {
  return title.trim() || '（无标题）'
}

export type SaveStatus = 'idle' | 'saving' | 'saved' | 'error'

/** The note page's save label. */
export function saveStatusLabel(status: SaveStatus, lastSavedAt: number | null, now: number = Date.now()): string {
  if (status === 'saving') return '保存中…'
  if (status === 'error') return '保存失败'
  if (lastSavedAt === null) return '未修改'
  const s = Math.max(0, Math.round((now - lastSavedAt) / 1000))
  if (s < 5) return '已保存'
  if (s < 60) return `已保存 ${s} 秒前`
  return `已保存 ${Math.round(s / 60)} 分钟前`
}

/** s between two readings of the seconds in "已保存 N 秒前". */
export const SAVE_LABEL_SECONDS_STEP = 5

/**
 * The next instant after `now` at which the page reads the save label of a
 * note saved at `lastSavedAt` again (its seconds every 5 s in the first
 * minute, then each time the rounded minutes change), or null when it never
 * changes by itself.
 */
export function nextSaveLabelChange(lastSavedAt: number | null, now: number): number | null {
  if (lastSavedAt === null) return null
  // The label rounds to whole seconds: a second's reading starts 500 ms early.
  const s = Math.round(Math.max(0, now - lastSavedAt) / 1000)
  if (s < 60) return lastSavedAt + (Math.floor(s / SAVE_LABEL_SECONDS_STEP) + 1) * SAVE_LABEL_SECONDS_STEP * 1000 - 500
  // "N 分钟前" rounds too: the minutes change half-way through each.
  return lastSavedAt + (60 * Math.round(s / 60) + 30) * 1000 - 500
}

const FIRST_H1 = /^[ \t]*#[ \t]+(.+?)[ \t]*$/m

/** The text of the body's first "# " heading, cut to 120 characters, or null. */
export function titleFromBody(body: string): string | null {
  const m = FIRST_H1.exec(body)
  if (!m) return null
  const text = m[1].trim()
  return text === '' ? null : text.slice(0, 120)
}

export interface NoteTemplate {
  key: string
  icon: string
  title: string
  body: (time: string) => string
}

export const NOTE_TEMPLATES: NoteTemplate[] = [
  {
    key: 'meeting',
    icon: '🤝',
    title: '会议记录',
    body: (time) =>
      `# 会议主题\n\n**时间**：${time}\n**参与人**：\n\n## 议题\n- \n\n## 决议\n- \n\n## 待办\n- [ ] \n\n`,
  },
  {
    key: 'chat',
    icon: '💬',
    title: '沟通日志',
    body: (time) =>
      `# 沟通日志\n\n**时间**：${time}\n**渠道**：电话 / 微信 / 邮件 / 见面\n**对方**：\n\n## 关键议题\n- \n\n## 达成共识\n- \n\n## 待跟进\n- [ ] \n\n`,
  },
  {
    key: 'first-meeting',
    icon: '👋',
    title: '初次见面',
    body: () =>
      '# 初次见面\n\n**日期**：\n**地点**：\n**介绍人**：\n\n## 对方背景\n- \n\n## 我的印象\n- \n\n## 共同话题 / 兴趣点\n- \n\n## 后续\n- [ ] \n\n',
  },
  {
    key: 'follow-up',
    icon: '📋',
    title: '跟进计划',
    body: () =>
      '# 跟进计划\n\n**对象**：\n**背景**：\n\n## 当前状态\n- \n\n## 需要推动的事\n- [ ] \n- [ ] \n\n## 卡点 / 需要支持\n- \n\n## 下次同步时间\n- \n\n',
  },
  {
    key: 'project-doc',
    icon: '📘',
    title: '项目文档',
    body: () =>
      '# 项目文档\n\n**项目名称**：\n**负责人**：\n**状态**：\n\n## 概述\n- \n\n## 目标\n- [ ] \n\n## 范围\n- **包含**：\n- **不包含**：\n\n## 里程碑\n| 时间 | 节点 | 负责人 |\n|------|------|--------|\n|      |      |        |\n\n## 利益相关方\n- \n\n## 风险 & 缓解\n- \n\n## 决策记录\n- \n\n## 参考\n- \n\n',
  },
  {
    key: 'idea',
    icon: '💡',
    title: '想法',
    body: () => '# \n\n## 为什么想做\n- \n\n## 怎么做\n- \n\n## 风险\n- \n\n',
  },
  {
    key: 'retro',
    icon: '🔄',
    title: '复盘',
    body: () => '# \n\n## 做得好的\n- \n\n## 做得不好的\n- \n\n## 下一步\n- \n\n',
  },
]
