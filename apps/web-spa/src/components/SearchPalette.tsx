// The search palette: one box that finds contacts, interactions, events,
// actions, projects and notes, and jumps to the chosen record.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react'
import { useUserId } from '../lib/data/start'
import { usePaletteCounts, usePaletteSearch } from '../lib/data/search'
import { errorText } from '../utils/errors'
import { isImeComposing } from '../utils/ime'
import { navigateOutside } from '../platform/navigate'
import {
  PALETTE_FILTERS,
  PALETTE_ROWS,
  paletteSectionMore,
  paletteSections,
  visibleSections,
  type PaletteFilter,
  type PaletteItem,
  type PaletteSection,
} from '../utils/overlayRules'
import type { SearchPaletteProps } from './overlays'
import './SearchPalette.css'
import { useDialogFocus } from '../hooks/useDialogFocus'

export const SETTLE_MS = 250
/**
 * How long a full list stays on screen before the palette asks how many the
 * search finds: a count of a short text reads every row of a kind, and one
 * running would hold back the search of the typist's next key.
 */
export const COUNT_AFTER_MS = 500

/** The full results page with the palette's words. */
export const searchPagePath = (query: string) => `/search?q=${encodeURIComponent(query)}`

export function SearchPalette({ initialQuery, onClose }: SearchPaletteProps) {
  const userId = useUserId()
  const [typed, setTyped] = useState(initialQuery)
  const [settled, setSettled] = useState(initialQuery)
  const [filter, setFilter] = useState<PaletteFilter>('all')
  const [activeKey, setActiveKey] = useState<string | null>(null)
  // Enter pressed before the answer: the settled query whose first item opens when it arrives.
  const [openWhenReady, setOpenWhenReady] = useState<string | null>(null)
  const inputRef = useRef<HTMLInputElement>(null)
  const panelRef = useRef<HTMLDivElement>(null)
  useDialogFocus(panelRef)

  useEffect(() => {
    const frame = requestAnimationFrame(() => inputRef.current?.focus())
    return () => cancelAnimationFrame(frame)
  }, [])

  useEffect(() => {
    if (typed === settled) return
    const timer = setTimeout(() => setSettled(typed), SETTLE_MS)
    return () => clearTimeout(timer)
  }, [typed, settled])

  const hasQuery = settled.trim() !== ''
  const search = usePaletteSearch(userId, settled)

  const allSections = useMemo(() => paletteSections(search.data), [search.data])
  const sections = useMemo(() => visibleSections(allSections, filter), [allSections, filter])
  // A list the backend sent full may have more behind it: ask how many, once
  // the typist has stopped to read it.
  const full = hasQuery && search.isSuccess && allSections.some((s) => s.items.length >= PALETTE_ROWS)
  const [countFor, setCountFor] = useState<string | null>(null)
  useEffect(() => {
    if (!full) return
    const timer = setTimeout(() => setCountFor(settled), COUNT_AFTER_MS)
    return () => clearTimeout(timer)
  }, [full, settled])
  const counted = usePaletteCounts(userId, settled, full && countFor === settled)
  const flat = useMemo(() => sections.flatMap((s) => s.items), [sections])
  const flatKeys = flat.map((i) => i.key).join('\n')

  useEffect(() => {
    setActiveKey(flat[0]?.key ?? null)
    // The list's identity is its keys; the settled query restarts it too.
  }, [flatKeys, settled])

  const open = (item: PaletteItem | undefined) => {
    if (!item) return
    onClose()
    navigateOutside(item.address)
  }

  const answerShown = hasQuery && userId !== null && search.isSuccess
  useEffect(() => {
    if (openWhenReady === null || openWhenReady !== settled) return
    if (search.isError) setOpenWhenReady(null)
    else if (answerShown) {
      setOpenWhenReady(null)
      open(flat[0])
    }
  }, [openWhenReady, settled, answerShown, search.isError, flatKeys])

  // The highlighted result stays in sight as ↓/↑ move through a long list.
  useEffect(() => {
    if (activeKey === null) return
    const row = [...(panelRef.current?.querySelectorAll<HTMLElement>('[data-item-key]') ?? [])].find((el) => el.dataset.itemKey === activeKey)
    row?.scrollIntoView?.({ block: 'nearest' })
  }, [activeKey])

  const move = (delta: 1 | -1) => {
    if (flat.length === 0) return
    const at = flat.findIndex((i) => i.key === activeKey)
    const next = at < 0 ? 0 : Math.min(Math.max(at + delta, 0), flat.length - 1)
    setActiveKey(flat[next].key)
  }

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (isImeComposing(e)) return
    const itemKey = (e.target as HTMLElement).dataset?.itemKey
    if (e.key === 'Escape') {
      e.preventDefault()
      onClose()
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      if (flat.length === 0) return
      e.preventDefault()
      move(e.key === 'ArrowDown' ? 1 : -1)
    } else if ((e.key === 'Enter' || e.key === ' ') && itemKey !== undefined) {
      e.preventDefault()
      open(flat.find((i) => i.key === itemKey))
    } else if (e.key === 'Enter') {
      e.preventDefault()
      if (typed.trim() === '') return
      if (typed !== settled) {
        setSettled(typed)
        setOpenWhenReady(typed)
      } else if (!answerShown) {
        setOpenWhenReady(settled)
      } else {
        open(flat.find((i) => i.key === activeKey) ?? flat[0])
      }
    }
  }

  const more = (s: PaletteSection) => paletteSectionMore(s.items.length, counted.isSuccess ? counted.data?.[s.list] : null)

  let results
  if (!hasQuery) {
    results = <Empty title="想找什么？" hint="输入关键词开始搜索，或按 Esc 关闭" />
  } else if (userId === null) {
    results = <p className="search-palette__status">正在加载用户…</p>
  } else if (search.isError) {
    results = (
      <p className="search-palette__error" role="alert">
        搜索失败：{errorText(search.error)}
      </p>
    )
  } else if (!search.isSuccess) {
    results = <p className="search-palette__status">搜索中…</p>
  } else if (flat.length === 0) {
    results = <Empty title="未找到匹配的结果" hint="试试换个关键词" />
  } else {
    results = sections.map((s) => (
      <div key={s.kind} className="search-palette__section" role="group" aria-label={s.title}>
        <div className="search-palette__section-title">
          {s.title}
          {more(s) !== '' ? <span className="search-palette__section-more"> · {more(s)}</span> : null}
        </div>
        <div role="listbox" aria-label={s.title}>
          {s.items.map((item) => (
            <div
              key={item.key}
              role="option"
              tabIndex={0}
              aria-selected={item.key === activeKey}
              data-item-key={item.key}
              className={`search-palette__item${item.key === activeKey ? ' search-palette__item--active' : ''}${item.archived ? ' search-palette__item--archived' : ''}`}
              onMouseEnter={() => setActiveKey(item.key)}
              onClick={() => open(item)}
            >
              <span className="search-palette__item-title" title={item.title}>
                {item.archived ? '📦 ' : ''}
                {item.title}
              </span>
              {item.detail !== '' && <span className={`search-palette__item-detail${item.detailIsDate ? ' row-keep' : ''}`} title={item.detail}>
                  {item.detail}
                </span>}
            </div>
          ))}
        </div>
      </div>
    ))
  }

  return (
    <div
      className="palette-backdrop"
      data-testid="search-palette-backdrop"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose()
      }}
    >
      <div
        ref={panelRef}
        className={`palette search-palette${typed.trim() !== '' ? ' search-palette--typed' : ''}`}
        role="dialog"
        aria-modal="true"
        aria-label="搜索"
        onKeyDown={onKeyDown}
      >
        <div className="search-palette__input-row">
          <span aria-hidden="true">🔍</span>
          <input
            ref={inputRef}
            className="search-palette__input"
            aria-label="搜索关键词"
            placeholder="搜索联系人、互动、日程、待办、项目、笔记…"
            value={typed}
            onChange={(e) => {
              setTyped(e.target.value)
              setOpenWhenReady(null)
            }}
          />
          {typed !== '' && (
            <button
              type="button"
              className="search-palette__clear"
              aria-label="清空"
              onClick={() => {
                setTyped('')
                setOpenWhenReady(null)
                inputRef.current?.focus()
              }}
            >
              ✕
            </button>
          )}
        </div>
        <div className="search-palette__filters" role="radiogroup" aria-label="筛选类型">
          {PALETTE_FILTERS.map((f) => (
            <button
              key={f.value}
              type="button"
              role="radio"
              aria-checked={filter === f.value}
              aria-label={f.label}
              className={`search-palette__pill${filter === f.value ? ' search-palette__pill--on' : ''}`}
              onClick={() => setFilter(f.value)}
            >
              <span aria-hidden="true">{f.icon}</span> {f.label}
            </button>
          ))}
        </div>
        <div className="search-palette__results">{results}</div>
        {typed.trim() !== '' ? (
          <button
            type="button"
            className="search-palette__all"
            onClick={() => {
              onClose()
              navigateOutside(searchPagePath(typed))
            }}
          >
            查看全部结果 →
          </button>
        ) : null}
        <div className="search-palette__footer" aria-hidden="true">
          <span>
            <kbd>↑</kbd>
            <kbd>↓</kbd> 选择
          </span>
          <span>
            <kbd>↵</kbd> 打开
          </span>
          <span>
            <kbd>Esc</kbd> 关闭
          </span>
        </div>
      </div>
    </div>
  )
}

function Empty({ title, hint }: { title: string; hint: string }) {
  return (
    <div className="search-palette__empty">
      <div className="search-palette__empty-title">{title}</div>
      <div className="search-palette__empty-hint">{hint}</div>
    </div>
  )
}

export default SearchPalette
