// A project's members tab: the contacts on the project with their roles,
// role changes and removal, and the picker that adds a contact (from the
// first page of contacts, a search, or a new contact).

import { useMemo, useState } from 'react'
import { Link } from 'react-router'
import type { UseQueryResult } from '@tanstack/react-query'
import { QuickCreateContact } from '../../components/QuickCreateContact'
import type { Contact, ProjectContactWithContact } from '../../lib/adapter'
import { useContactSearch, useContactsFirstPage } from '../../lib/data/contacts'
import { useRemoveProjectMember, useSetProjectMember } from '../../lib/data/projects'
import { errorText } from '../../utils/errors'

export const ROLE_PRESETS = ['决策人', '赞助人', '介绍人', '技术顾问', '商务'] as const

function contactName(c: Pick<Contact, 'nickname' | 'name'>): string {
  return c.nickname || c.name || '?'
}

export function MembersTab({
  projectId,
  members,
  userId,
}: {
  projectId: string
  members: UseQueryResult<ProjectContactWithContact[]>
  userId: string | null
}) {
  const setMember = useSetProjectMember()
  const removeMember = useRemoveProjectMember()
  const [pickerOpen, setPickerOpen] = useState(false)
  const [editing, setEditing] = useState<string | null>(null)
  const [removing, setRemoving] = useState(false)
  const [banner, setBanner] = useState<string | null>(null)
  const list = useMemo(
    () => [...(members.data ?? [])].sort((a, b) => (a.added_at < b.added_at ? 1 : a.added_at > b.added_at ? -1 : 0)),
    [members.data],
  )

  async function setRole(contactId: string, role: string) {
    try {
      await setMember(projectId, contactId, role)
      setEditing(null)
    } catch (e) {
      console.error('[project] update role failed:', e)
      window.alert('更新角色失败：' + errorText(e))
    }
  }

  async function remove(m: ProjectContactWithContact) {
    if (!window.confirm(`从项目中移除「${contactName(m.contact)}」？`)) return
    setRemoving(true)
    setBanner(null)
    try {
      await removeMember(projectId, m.contact.id)
    } catch (e) {
      setBanner('移除失败：' + errorText(e))
    } finally {
      setRemoving(false)
    }
  }

  return (
    <section className="section">
      <div className="section__header">
        <h2 className="section__title">关联联系人</h2>
        <button type="button" className="btn btn--secondary btn--sm" onClick={() => setPickerOpen((o) => !o)}>
          {pickerOpen ? '关闭' : '+ 添加联系人'}
        </button>
      </div>
      {banner ? (
        <p className="error-banner" role="alert">
          {banner}
        </p>
      ) : null}
      {pickerOpen && userId ? (
        <MemberPicker projectId={projectId} userId={userId} memberIds={new Set(list.map((m) => m.contact.id))} />
      ) : null}
      {members.isPending ? (
        <p className="loading-line">加载中</p>
      ) : list.length === 0 ? (
        <div className="empty-state card">
          <span aria-hidden="true">👥</span>
          <p className="empty-state__title">还没有联系人</p>
          <button type="button" className="btn btn--primary btn--sm" onClick={() => setPickerOpen(true)}>
            添加第一位联系人
          </button>
        </div>
      ) : (
        <ul className="members" aria-label="项目成员">
          {list.map((m) => (
            <li key={m.contact.id} className="card member">
              <div className="member__main">
                <Link className="member__name" to={`/contacts/${encodeURIComponent(m.contact.id)}?from=${encodeURIComponent(`/projects/${projectId}`)}`}>
                  {contactName(m.contact)}
                </Link>
                <span className="member__line">
                  {m.contact.company || '—'}
                  {m.contact.title ? ` · ${m.contact.title}` : ''}
                </span>
                {m.contact.tags && m.contact.tags.length > 0 ? (
                  <span className="member__line">{m.contact.tags.map((t) => t.name).join(' · ')}</span>
                ) : null}
                <div className="member__roles">
                  {editing === m.contact.id ? (
                    <>
                      {ROLE_PRESETS.map((r) => (
                        <button
                          key={r}
                          type="button"
                          className={'role-chip' + (m.role === r ? ' role-chip--on' : '')}
                          aria-pressed={m.role === r}
                          onClick={() => void setRole(m.contact.id, r)}
                        >
                          {r}
                        </button>
                      ))}
                      <button type="button" className="role-chip" aria-label="取消修改角色" onClick={() => setEditing(null)}>
                        ✕
                      </button>
                    </>
                  ) : m.role ? (
                    <button type="button" className="role-chip role-chip--set" title="点击修改角色" onClick={() => setEditing(m.contact.id)}>
                      {m.role} ✎
                    </button>
                  ) : (
                    <button type="button" className="role-chip role-chip--empty" title="设置角色" onClick={() => setEditing(m.contact.id)}>
                      + 角色
                    </button>
                  )}
                </div>
              </div>
              <button type="button" className="btn btn--danger btn--sm" disabled={removing} onClick={() => void remove(m)}>
                移除
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  )
}

function MemberPicker({
  projectId,
  userId,
  memberIds,
}: {
  projectId: string
  userId: string
  memberIds: Set<string>
}) {
  const setMember = useSetProjectMember()
  const [search, setSearch] = useState('')
  const [roles, setRoles] = useState<Record<string, string | null>>({})
  const [adding, setAdding] = useState(false)
  const q = search.trim()
  const firstPage = useContactsFirstPage(userId, { enabled: q === '' })
  const found = useContactSearch(userId, q, { enabled: q !== '' })
  const candidates: Contact[] = q === '' ? (firstPage.data?.items ?? []).slice(0, 50) : (found.data?.contacts ?? [])
  const loading = q === '' ? firstPage.isPending : found.isPending

  async function add(contactId: string, role: string | null) {
    setAdding(true)
    try {
      await setMember(projectId, contactId, role)
      setRoles((r) => ({ ...r, [contactId]: null }))
    } catch (e) {
      console.error('[project] add contact failed:', e)
      window.alert('添加联系人失败：' + errorText(e))
    } finally {
      setAdding(false)
    }
  }

  return (
    <div className="card member-picker">
      <input
        className="input"
        autoFocus
        aria-label="搜索联系人"
        placeholder="搜索联系人（昵称/姓名/公司）…"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <ul className="member-picker__list" aria-label="候选联系人">
        {candidates.length === 0 ? (
          <li className="field__help">{q !== '' ? (loading ? '搜索中…' : '没有匹配结果') : loading ? '加载中…' : '通讯录为空'}</li>
        ) : (
          candidates.map((c) => {
            const member = memberIds.has(c.id)
            const chosen = roles[c.id] ?? null
            return (
              <li key={c.id} className={'member-picker__item' + (member ? ' member-picker__item--member' : '')}>
                <span className="member-picker__name">{contactName(c)}</span>
                {c.company ? <span className="member-picker__company">{c.company}</span> : null}
                {member ? (
                  <span className="field__help">已添加</span>
                ) : (
                  <>
                    {ROLE_PRESETS.map((r) => (
                      <button
                        key={r}
                        type="button"
                        className={'role-chip' + (chosen === r ? ' role-chip--on' : '')}
                        aria-pressed={chosen === r}
                        onClick={() => setRoles((x) => ({ ...x, [c.id]: x[c.id] === r ? null : r }))}
                      >
                        {r}
                      </button>
                    ))}
                    <button
                      type="button"
                      className="btn btn--primary btn--sm"
                      aria-label={`添加 ${contactName(c)}`}
                      disabled={adding}
                      onClick={() => void add(c.id, chosen)}
                    >
                      添加
                    </button>
                  </>
                )}
              </li>
            )
          })
        )}
      </ul>
      <QuickCreateContact onCreated={(c) => void add(c.id, null)} />
    </div>
  )
}

