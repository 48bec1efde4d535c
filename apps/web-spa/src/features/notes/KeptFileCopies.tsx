// The Markdown files' edits the program kept when it last ended without
// asking, listed where files are opened (the notes page): a copy is offered
// when its file opens again, and one whose file no longer opens (deleted,
// renamed, grown too large) is saved elsewhere or dropped from here.

import { useRef, useState, type ReactNode } from 'react'
import { useNavigate } from 'react-router'
import { useAdapter, type RecoveryCopyEntry } from '../../lib/adapter'
import { errorText } from '../../utils/errors'
import { MD_EDITOR_PATH, mdOpenState } from '../../utils/mdPath'
import { keptAt, mdPathOfRecoveryKey, mdRecoveryKey } from '../../utils/recovery'
import { dropCopyQuestion, fileName, saveKeptCopyAs } from './keptFileCopy'

export const KEPT_COPIES_HINT =
  '程序上次结束时，这些 Markdown 文件的修改还没来得及保存，已另外留存。文件还在就点「打开」，会询问是否恢复；文件已删除、改名或太大打不开时，点「另存为…」存成新文件。'

/**
 * The kept edits of Markdown files (`copies`, read by the page with its
 * notes; `load` reads them again), with 打开, 另存为… and 丢弃; nothing when
 * there are none.
 */
export function KeptFileCopies({ copies, load }: { copies: RecoveryCopyEntry[]; load: () => unknown }) {
  const adapter = useAdapter()
  const navigate = useNavigate()
  const [error, setError] = useState<string | null>(null)

  const open = (path: string) => navigate(MD_EDITOR_PATH, { state: mdOpenState({ path, external: null }) })
  const saveAs = async (path: string) => {
    setError(null)
    try {
      const saved = await saveKeptCopyAs(adapter, path)
      if (saved) open(saved.target)
      else await load()
    } catch (e) {
      setError(`另存失败：${errorText(e)}`)
      await load()
    }
  }
  const drop = async (path: string) => {
    if (!window.confirm(dropCopyQuestion(path))) return
    await adapter.recovery.drop(mdRecoveryKey(path)).catch(() => undefined)
    await load()
  }

  if (copies.length === 0) return null
  return (
    <KeptCopiesSection
      name="未保存的文件修改"
      hint={KEPT_COPIES_HINT}
      error={error}
      rows={copies.map((c) => {
          const path = mdPathOfRecoveryKey(c.key) ?? ''
          return (
            <li key={c.key}>
              <span className="kept-copies__file" title={path}>
                {fileName(path)}
              </span>
              <span className="kept-copies__path">{path}</span>
              <span className="kept-copies__when">留存于 {keptAt(c.saved_at)}</span>
              <span className="kept-copies__actions">
                <button type="button" className="btn btn--sm btn--secondary" onClick={() => open(path)} aria-label={`打开 ${fileName(path)}`}>
                  打开
                </button>
                <button type="button" className="btn btn--sm btn--primary" onClick={() => void saveAs(path)} aria-label={`另存为 ${fileName(path)}`}>
                  另存为…
                </button>
                <button type="button" className="btn btn--sm btn--secondary" onClick={() => void drop(path)} aria-label={`丢弃 ${fileName(path)}`}>
                  丢弃
                </button>
              </span>
            </li>
          )
        })}
    />
  )
}

/** Rows a list of kept copies shows until it is unfolded: a long list never pushes the notes off the screen. */
export const KEPT_ROWS_FOLDED = 3

/**
 * A list of kept copies on the notes page: its name and count, what to do
 * with them, the last failure, the rows (the first few, the others a click
 * away).
 */
export function KeptCopiesSection({ name, hint, error, rows }: { name: string; hint: string; error: string | null; rows: ReactNode[] }) {
  const [unfolded, setUnfolded] = useState(false)
  const folds = rows.length > KEPT_ROWS_FOLDED
  const section = useRef<HTMLElement>(null)
  const toggle = () => {
    // Folded from far below, the list would leave the reader among the notes: its top comes back into sight.
    if (unfolded && (section.current?.getBoundingClientRect().top ?? 0) < 0) section.current?.scrollIntoView?.({ block: 'start' })
    setUnfolded(!unfolded)
  }
  return (
    <section className="kept-copies" aria-label={name} ref={section}>
      <h2>
        {name}（{rows.length}）
      </h2>
      <p className="kept-copies__hint">{hint}</p>
      {error ? (
        <p className="danger" role="alert">
          {error}
        </p>
      ) : null}
      <ul>{folds && !unfolded ? rows.slice(0, KEPT_ROWS_FOLDED) : rows}</ul>
      {folds ? (
        <button type="button" className="btn btn--sm btn--ghost kept-copies__fold" aria-expanded={unfolded} onClick={toggle}>
          {unfolded ? '收起' : `显示全部 ${rows.length} 条`}
        </button>
      ) : null}
    </section>
  )
}
