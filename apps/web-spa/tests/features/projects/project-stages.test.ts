import { describe, expect, it } from 'vitest'
import { nextStage, stageColor, stageKind, templateColor, templateLabel } from '../../../src/features/projects/projectStageColor'

const SALES = ['线索', '商机', '沟通', '报价', '丢单', '中标']

describe('stage kinds and colours', () => {
  it.each([
    ['general', '待启动', 'queued', '#94a3b8'],
    ['general', '进行中', 'active', '#10b981'],
    ['general', '待收尾', 'pending', '#f59e0b'],
    ['general', '已完成', 'closed', '#6b7280'],
    ['sales', '沟通', 'active', '#10b981'],
    ['sales', '报价', 'pending', '#f59e0b'],
    ['sales', '丢单', 'closed', '#6b7280'],
    ['product_dev', '推广', 'active', '#10b981'],
    ['product_dev', '终止', 'closed', '#6b7280'],
    ['sales', '已完成', 'queued', '#94a3b8'], // another template's stage
    ['custom', '进行中', 'queued', '#94a3b8'], // unknown template
    ['general', '', 'queued', '#94a3b8'],
  ])('%s / %s is %s', (template, stage, kind, color) => {
    expect(stageKind(template, stage)).toBe(kind)
    expect(stageColor(template, stage)).toBe(color)
  })

  it('labels and colours templates, unknown ones by their own text in grey', () => {
    expect([templateLabel('general'), templateLabel('sales'), templateLabel('product_dev')]).toEqual([
      '通用项目',
      '销售管线',
      '产品开发',
    ])
    expect(templateLabel('event_prep')).toBe('event_prep')
    expect(templateColor('sales')).toBe('#f59e0b')
    expect(templateColor('event_prep')).toBe('#6b7280')
  })
})

describe('nextStage', () => {
  it.each([
    [SALES, '报价', '丢单'],
    [SALES, '丢单', '中标'],
    [SALES, '中标', null],
    [SALES, '不存在', null],
    [[], '线索', null],
    [['立项'], '立项', null],
  ])('%j after %s is %s', (stages, current, next) => {
    expect(nextStage(stages, current)).toBe(next)
  })
})
