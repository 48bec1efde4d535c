import { render, screen } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { ReminderCountdown } from '../../src/components/ReminderCountdown'

const NOW = Date.parse('2026-06-15T12:00:00.000Z')
const DAY = 86_400_000
const ago = (days: number) => new Date(NOW - days * DAY).toISOString()

describe('ReminderCountdown, the keep-in-touch badge', () => {
  it.each([
    ['low importance, no override', ago(400), 'low', null, null, null, null],
    ['override 10, 3.5 days ago', ago(3.5), 'low', 10, '6 天后提醒', '#15803d', '#dcfce7'],
    ['override 10, 9.5 days ago', ago(9.5), 'low', 10, '❄️ 今天该联系', '#b91c1c', '#fee2e2'],
    ['override 10, 10.5 days ago', ago(10.5), 'low', 10, '❄️ 已逾期 1 天', '#b91c1c', '#fee2e2'],
    ['override 10, 20 days ago', ago(20), 'low', 10, '❄️ 已逾期 10 天', '#b91c1c', '#fee2e2'],
    ['override 10, 75.5 days ago', ago(75.5), 'low', 10, '❄️ 已逾期 2 个月', '#b91c1c', '#fee2e2'],
    ['high, more than a week left', ago(10), 'high', null, null, null, null],
    ['high, empty last interaction', '', 'high', null, '记一笔互动后开始计时', '#94a3b8', '#e2e8f0'],
    ['medium, unreadable last interaction', 'soon', 'medium', null, '记一笔互动后开始计时', '#94a3b8', '#e2e8f0'],
    ['override 0 falls back to the importance', ago(89.5), 'medium', 0, '❄️ 今天该联系', '#b91c1c', '#fee2e2'],
  ])('%s', (_name, last, importance, override, text, fg, bg) => {
    const { container } = render(
      <ReminderCountdown lastInteractionAt={last} importance={importance} cadenceDays={override} now={NOW} />,
    )
    if (text === null) {
      expect(container).toBeEmptyDOMElement()
      return
    }
    const pill = screen.getByText(text)
    expect(pill).toHaveStyle({ color: fg, background: bg, whiteSpace: 'nowrap', borderRadius: '999px' })
    expect(pill.style.border).toContain('1px solid')
  })

  it.each([
    [10, '每 10 天'],
    [60, '每 2 个月'],
    [400, '每 1.1 年'],
  ])('red and green pills carry the cadence %i as tooltip %s', (days, label) => {
    render(<ReminderCountdown lastInteractionAt={ago(days)} importance="low" cadenceDays={days} now={NOW} />)
    expect(screen.getByText('❄️ 今天该联系')).toHaveAttribute('title', label)
  })

  it.each([
    ['sm', '1px 8px'],
    ['md', '2px 10px'],
  ] as const)('size %s pads %s', (size, padding) => {
    render(<ReminderCountdown lastInteractionAt={ago(35)} importance="high" size={size} now={NOW} />)
    expect(screen.getByText('❄️ 已逾期 5 天').style.padding).toBe(padding)
  })
})
