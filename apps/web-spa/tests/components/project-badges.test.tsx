import { render, screen } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { InteractionSourceTag, interactionSourceLabel } from '../../src/components/InteractionSourceTag'
import { ProjectBadge } from '../../src/components/ProjectBadge'

describe('ProjectBadge', () => {
  it.each([[null], [undefined], [''], ['   '], [{ title: '  ' }], [{ title: null }], [{}]])(
    'renders nothing for %j',
    (project) => {
      const { container } = render(<ProjectBadge project={project as never} />)
      expect(container).toBeEmptyDOMElement()
    },
  )

  it('shows the trimmed title of a text or a record, never as a link', () => {
    render(
      <>
        <ProjectBadge project="  新品发布  " />
        <ProjectBadge project={{ title: '<b>年度</b>', stage: '立项' } as never} compact />
      </>,
    )
    expect(screen.getByTitle('新品发布')).toHaveTextContent('📁新品发布')
    expect(screen.getByTitle('<b>年度</b>')).toHaveTextContent('<b>年度</b>')
    expect(screen.queryByRole('link')).toBeNull()
  })
})

describe('InteractionSourceTag', () => {
  it.each([
    ['event', '📅 来自日程'],
    ['action', '✅ 来自待办'],
    ['manual', null],
    ['archive', null],
    ['todo', null],
    [null, null],
    [undefined, null],
  ])('%s → %s', (source, label) => {
    expect(interactionSourceLabel(source)).toBe(label)
    const { container } = render(<InteractionSourceTag source={source} />)
    if (label) expect(container).toHaveTextContent(label)
    else expect(container).toBeEmptyDOMElement()
  })
})
