// Project templates and stages as the pages show them: template labels and
// colours, the kind of each stage and its colour, and the next stage.

import type { CSSProperties } from 'react'

export type StageKind = 'queued' | 'active' | 'pending' | 'closed'

export const TEMPLATE_LABELS: Record<string, string> = {
  general: '通用项目',
  sales: '销售管线',
  product_dev: '产品开发',
}

export const TEMPLATE_COLORS: Record<string, string> = {
  general: '#6366f1',
  sales: '#f59e0b',
  product_dev: '#8b5cf6',
}

/** The three templates in the order the forms offer them. */
export const TEMPLATE_ORDER = ['general', 'sales', 'product_dev'] as const

const OTHER_TEMPLATE_COLOR = '#6b7280'

export function templateLabel(template: string): string {
  return TEMPLATE_LABELS[template] ?? template
}

export function templateColor(template: string): string {
  return TEMPLATE_COLORS[template] ?? OTHER_TEMPLATE_COLOR
}

const STAGE_KINDS: Record<string, Record<string, StageKind>> = {
  general: { 待启动: 'queued', 进行中: 'active', 待收尾: 'pending', 已完成: 'closed' },
  sales: { 线索: 'queued', 商机: 'active', 沟通: 'active', 报价: 'pending', 丢单: 'closed', 中标: 'closed' },
  product_dev: { 立项: 'queued', 设计: 'active', 开发: 'active', 发布: 'pending', 推广: 'active', 终止: 'closed' },
}

export const STAGE_KIND_COLORS: Record<StageKind, string> = {
  queued: '#94a3b8',
  active: '#10b981',
  pending: '#f59e0b',
  closed: '#6b7280',
}

/** The stage's kind; a template or stage outside the table is "queued". */
export function stageKind(template: string, stage: string): StageKind {
  return STAGE_KINDS[template]?.[stage] ?? 'queued'
}

export function stageColor(template: string, stage: string): string {
  return STAGE_KIND_COLORS[stageKind(template, stage)]
}

/** A small dot in the stage's colour. */
export function stageDotStyle(template: string, stage: string): CSSProperties {
  return {
    display: 'inline-block',
    width: 8,
    height: 8,
    borderRadius: '50%',
    background: stageColor(template, stage),
    flex: 'none',
  }
}

/** The stage after the current one in the backend's order; none at the last stage or off the list. */
export function nextStage(stages: readonly string[], current: string): string | null {
  const i = stages.indexOf(current)
  if (i < 0 || i + 1 >= stages.length) return null
  return stages[i + 1]
}
