// The tag list: statistics over every contact (counted by the backend; where
// it cannot count, every contact is read), creation, renaming and deletion.

import { useEffect, useState } from 'react'
import { Link } from 'react-router'
import { PageHeader } from '../components/PageHeader'
import type { Tag } from '../lib/adapter'
import { useUserId } from '../lib/data/start'
import { errorText } from '../utils/errors'
import { isImeComposing } from '../utils/ime'
import { countedTagUsage, tagFigures, tagStats, tagUsage } from '../utils/recordLabels'
import { tagColor } from '../utils/tagColor'
import { useAllContacts, useContactListCounts } from '../lib/data/contacts'
import { useCreateTag, useDeleteTag, useTags, useUpdateTag } from '../lib/data/tags'
import { mayDiscard, useUnsavedGuard } from '../hooks/useLeaveGuard'
import '../styles/records.css'

export const SCAN_PARAMS = { sort_by: 'updated_at' } as const
const EVERY_CONTACT = { search: null, tag_id: null, importance: null }

export default function Tags() {
  const userId = useUserId()
  if (!userId) return <div className="loading-line">正在加载用户…</div>
  return <TagsPage userId={userId} />
}

function TagsPage({ userId }: { userId: string }) {
  const createTag = useCreateTag()
  const deleteTag = useDeleteTag()
  const tags = useTags(userId)
  const counted = useContactListCounts(userId, EVERY_CONTACT)
  const contacts = useAllContacts(userId, SCAN_PARAMS, { enabled: counted.isError })
  const [formOpen, setFormOpen] = useState(false)
  const [name, setName] = useState('')
  const [creating, setCreating] = useState(false)
  const [createError, setCreateError] = useState<string | null>(null)
  const [deleting, setDeleting] = useState<string | null>(null)
  const [banner, setBanner] = useState<string | null>(null)
  const [renaming, setRenaming] = useState<string | null>(null)
  // The name typed over the renamed tag's, while it differs from it.
  const [renamedTo, setRenamedTo] = useState<string | null>(null)
  // A rename taken back from a recovery copy: the name its field opens with.
  const [keptRename, setKeptRename] = useState<{ id: string; name: string } | null>(null)
  // A typed name, new or renamed, is asked about before it is dropped, and
  // kept as a recovery copy when the program ends without asking (a rename
  // with the tag it renames).  A name being created is on its way to the
  // list: the new row may be clicked before the form has closed.
  const typed = formOpen && name.trim() !== '' && !creating
  const renameTyped = renaming !== null && renamedTo !== null
  useUnsavedGuard<{ name?: unknown; rename?: unknown }>(typed || renameTyped, {
    snapshot: () => ({
      ...(typed ? { name } : {}),
      ...(renameTyped ? { rename: { id: renaming, name: renamedTo } } : {}),
    }),
    holds: () => typed || renameTyped,
    restore: (kept) => {
      if (typeof kept.name === 'string' && kept.name.trim() !== '') {
        setName(kept.name)
        setFormOpen(true)
      }
      const r = kept.rename as { id?: unknown; name?: unknown } | undefined
      if (r && typeof r.id === 'string' && typeof r.name === 'string' && r.name.trim() !== '') {
        setKeptRename({ id: r.id, name: r.name })
        setRenaming(r.id)
      }
    },
  })

  if (tags.isError) return <p className="error-banner">加载标签失败：{errorText(tags.error)}</p>

  const list = tags.data ?? []
  const counts = counted.data?.tags
  const scanned = counts ? undefined : contacts.data
  const usage = counts ? countedTagUsage(counts.counts) : scanned ? tagUsage(scanned) : null
  const stats = counts ? tagFigures(list, usage!, counts.untagged) : tagStats(list, scanned ?? [])
  const known = usage !== null
  const pendingFigure = (n: number) => (known ? String(n) : '…')

  async function create() {
    const trimmed = name.trim()
    if (!trimmed || creating) return
    // The unique index compares the exact text: a live tag of that name is refused here.
    if (list.some((t) => t.name === trimmed)) {
      setCreateError(`已有同名标签「${trimmed}」`)
      return
    }
    setCreating(true)
    setCreateError(null)
    try {
      await createTag({ user_id: userId, name: trimmed })
      setName('')
      setFormOpen(false)
    } catch (e) {
      setCreateError(errorText(e))
    } finally {
      setCreating(false)
    }
  }

  /** 取消 of the new-tag form: a typed name goes only when the user says so. */
  function closeForm() {
    if (!mayDiscard(name.trim() !== '')) return
    setName('')
    setCreateError(null)
    setFormOpen(false)
  }
  const toggleForm = () => (formOpen ? closeForm() : setFormOpen(true))

  async function remove(tag: Tag) {
    if (!window.confirm(`确定要删除标签「${tag.name}」吗？`)) return
    setDeleting(tag.id)
    setBanner(null)
    try {
      await deleteTag(tag.id)
    } catch (e) {
      setBanner('删除失败：' + errorText(e))
    } finally {
      setDeleting(null)
    }
  }

  const toggle = (
    <button type="button" className="btn btn--primary btn--sm" onClick={toggleForm}>
      {formOpen ? '取消' : '+ 新建标签'}
    </button>
  )

  return (
    <div className="page">
      <PageHeader
        title="标签"
        subtitle={`${list.length} 个 · ${pendingFigure(stats.used)} 个被使用`}
        actions={list.length > 0 ? toggle : undefined}
      />
      {banner ? (
        <p className="error-banner" role="alert">
          {banner}
        </p>
      ) : null}
      <div className="split">
        <aside className="split__filters">
          <section className="card" aria-label="统计">
            <div className="filter-group__title">统计</div>
            <div className="stat-row">
              <span>标签总数</span>
              <strong>{stats.total}</strong>
            </div>
            <div className="stat-row stat-row--success">
              <span>已使用</span>
              <strong>{pendingFigure(stats.used)}</strong>
            </div>
            <div className={'stat-row ' + (known && stats.unused > 0 ? 'stat-row--warn' : 'stat-row--muted')}>
              <span>未使用</span>
              <strong>{pendingFigure(stats.unused)}</strong>
            </div>
            <hr className="divider" />
            <div className={'stat-row' + (known && stats.untaggedContacts > 0 ? ' stat-row--warn' : '')}>
              <span>未打标签联系人</span>
              <strong>{pendingFigure(stats.untaggedContacts)}</strong>
            </div>
          </section>
          <section className="card">
            <div className="filter-group__title">提示</div>
            <p className="field__help">一个标签可以关联到任意多个联系人，一个联系人也可以勾选多个标签。在联系人详情页可以勾选已有标签或新建。</p>
          </section>
          <button type="button" className="btn btn--secondary split__filters-new" style={{ width: '100%' }} onClick={toggleForm}>
            {formOpen ? '取消' : '+ 新建标签'}
          </button>
        </aside>
        <section>
          {formOpen ? (
            <form
              className="card"
              style={{ marginBottom: 16 }}
              onSubmit={(e) => {
                e.preventDefault()
                void create()
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && isImeComposing(e)) e.preventDefault()
              }}
            >
              <div className="field">
                <label className="field__label" htmlFor="tag-name">
                  名称 *
                </label>
                <input
                  id="tag-name"
                  className="input"
                  autoFocus
                  required
                  placeholder="例如：朋友、同事、投资人…"
                  value={name}
                  onChange={(e) => setName(e.target.value)}
                />
              </div>
              {createError !== null ? (
                <p className="error-banner" role="alert">
                  创建失败：{createError}
                </p>
              ) : null}
              <div className="form-actions">
                <button type="button" className="btn btn--secondary" onClick={closeForm}>
                  取消
                </button>
                <button type="submit" className="btn btn--primary" disabled={creating || name.trim() === ''}>
                  {creating ? '创建中…' : '创建'}
                </button>
              </div>
            </form>
          ) : null}
          {tags.isPending ? (
            <p className="loading-line">加载中</p>
          ) : list.length === 0 ? (
            <div className="empty-state">
              <p className="empty-state__title">还没有标签</p>
              <p className="empty-state__hint">创建第一个标签，给你的联系人分类。</p>
              <button type="button" className="btn btn--primary btn--sm" onClick={() => setFormOpen(true)}>
                + 新建标签
              </button>
            </div>
          ) : (
            <ul className="tag-rows" aria-label="标签">
              {list.map((t) =>
                renaming === t.id ? (
                  <li key={t.id} className="card tag-row">
                    <RenameForm
                      tag={t}
                      others={list}
                      initialName={keptRename?.id === t.id ? keptRename.name : undefined}
                      onTyped={setRenamedTo}
                      onDone={() => {
                        setKeptRename(null)
                        setRenaming(null)
                      }}
                    />
                  </li>
                ) : (
                <li key={t.id} className="card tag-row">
                  <span className="tag-row__dot" style={{ background: tagColor(t) }} aria-hidden="true" />
                  <Link className="tag-row__name" to={`/tags/${encodeURIComponent(t.id)}`}>
                    {t.name}
                  </Link>
                  <span className="tag-row__count">{usage ? `${usage.get(t.id) ?? 0} 个联系人` : '…'}</span>
                  <Link to={`/tags/${encodeURIComponent(t.id)}`} aria-label={`查看标签 ${t.name}`}>
                    →
                  </Link>
                  <button type="button" className="btn btn--secondary btn--sm" aria-label={`重命名标签 ${t.name}`} onClick={() => setRenaming(t.id)}>
                    重命名
                  </button>
                  <button
                    type="button"
                    className={'btn btn--danger btn--sm' + (deleting === t.id ? ' busy' : '')}
                    disabled={deleting === t.id}
                    onClick={() => void remove(t)}
                  >
                    删除
                  </button>
                </li>
                ),
              )}
            </ul>
          )}
        </section>
      </div>
    </div>
  )
}

/**
 * The row of a tag being renamed: its name in a field (or `initialName`, a
 * rename taken back), 保存 and 取消 (or Esc), which ask before a changed name
 * is dropped.  `onTyped` tells the page the name typed while it differs
 * from the tag's, else null.
 */
function RenameForm({
  tag,
  others,
  initialName,
  onTyped,
  onDone,
}: {
  tag: Tag
  others: readonly Tag[]
  initialName?: string
  onTyped: (typed: string | null) => void
  onDone: () => void
}) {
  const updateTag = useUpdateTag()
  const [name, setName] = useState(initialName ?? tag.name)
  const [saving, setSaving] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const trimmed = name.trim()
  const changed = trimmed !== tag.name
  useEffect(() => onTyped(changed ? name : null), [changed, name, onTyped])
  useEffect(() => () => onTyped(null), [onTyped])
  const cancel = () => {
    if (mayDiscard(changed)) onDone()
  }

  async function save() {
    if (!trimmed || saving) return
    if (trimmed === tag.name) return onDone()
    // The same check the backend makes, without a call: another live tag's name.
    if (others.some((t) => t.id !== tag.id && t.name === trimmed)) {
      setError(`已有同名标签「${trimmed}」`)
      return
    }
    setSaving(true)
    setError(null)
    try {
      await updateTag({ id: tag.id, name: trimmed })
      onDone()
    } catch (e) {
      setError(errorText(e))
      setSaving(false)
    }
  }

  return (
    <form
      className="tag-rename"
      aria-label={`重命名标签 ${tag.name}`}
      onSubmit={(e) => {
        e.preventDefault()
        void save()
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && isImeComposing(e)) e.preventDefault()
        if (e.key === 'Escape' && !saving) cancel()
      }}
    >
      <span className="tag-row__dot" style={{ background: tagColor(tag) }} aria-hidden="true" />
      <input
        aria-label="新名称"
        className="input tag-rename__input"
        autoFocus
        required
        maxLength={200}
        value={name}
        onChange={(e) => setName(e.target.value)}
      />
      <button type="button" className="btn btn--secondary btn--sm" disabled={saving} onClick={cancel}>
        取消
      </button>
      <button type="submit" className={'btn btn--primary btn--sm' + (saving ? ' busy' : '')} disabled={saving || trimmed === ''}>
        {saving ? '保存中…' : '保存'}
      </button>
      {error !== null ? (
        <p className="error-banner tag-rename__error" role="alert">
          重命名失败：{error}
        </p>
      ) : null}
    </form>
  )
}
