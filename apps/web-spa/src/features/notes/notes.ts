// Pure helpers of the note pages: date groups, file names, the save label
// and the templates (ages and snippets, which the start page's note rows
// show too, are in noteText).

import type { NoteRow } from '../../types'
import { parseTime } from '../../utils/noteText'

export { ENTITY_KIND_LABEL, ENTITY_LABELS, entityLinkText, noteSnippet, relTime, SNIPPET_LIMIT, stripMarkdown } from '../../utils/noteText'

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

/**
 * Whether a listed note may hold the filter text `lowered` (lower case)
 * while the backend's answer for it is on its way: its title or the start
 * of its body holds it, or its body goes on past that start (then only the
 * backend can tell).  A note that may match stays; one that cannot goes at
 * once.
 */
export function rowMayMatch(row: Pick<NoteRow, 'title' | 'excerpt' | 'excerpt_cut'>, lowered: string): boolean {
  return row.excerpt_cut || row.title.toLowerCase().includes(lowered) || row.excerpt.toLowerCase().includes(lowered)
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
