// The contacts that carry one tag: every one of them, most recent
// interaction first.

import { Link, useParams } from 'react-router'
import { MissingRecord } from '../components/LoadFailure'
import { ContactAvatar } from '../components/Avatar'
import { PageHeader } from '../components/PageHeader'
import type { Contact } from '../lib/adapter'
import { useUserId } from '../lib/data/start'
import { errorText } from '../utils/errors'
import { importanceBadge } from '../utils/recordLabels'
import { tagColor } from '../utils/tagColor'
import { useAllContacts } from '../lib/data/contacts'
import { useTags } from '../lib/data/tags'
import '../styles/records.css'
import { clipText } from '../utils/clipText'

function displayName(c: Contact): string {
  return clipText(c.nickname || c.name || '?')
}

export default function TagDetail() {
  const { tagId = '' } = useParams()
  const userId = useUserId()
  const tags = useTags(userId)
  const contacts = useAllContacts(userId, { tag_id: tagId })

  if (!userId) return <div className="loading-line">正在加载用户…</div>
  if (tags.isError) return <p className="error-banner">加载失败：{errorText(tags.error)}</p>
  if (contacts.isError) return <p className="error-banner">加载失败：{errorText(contacts.error)}</p>
  if (!tags.data) return <p className="loading-line">加载中</p>
  const tag = tags.data.find((t) => t.id === tagId)
  if (!tag) return <MissingRecord kind="标签" back="/tags" backLabel="返回标签" />

  const list = contacts.data
  return (
    <div className="page">
      <PageHeader
        back={<Link to="/tags">← 返回</Link>}
        title={
          <span className="tag-detail__title">
            <span className="tag-row__dot" style={{ background: tagColor(tag) }} aria-hidden="true" />
            <span className="tag-detail__name" title={tag.name}>
              {tag.name}
            </span>
          </span>
        }
        subtitle={list ? `${list.length} 个联系人` : undefined}
      />
      {!list ? (
        <p className="loading-line">加载中</p>
      ) : list.length === 0 ? (
        <div className="empty-state">
          <p className="empty-state__title">该标签下还没有联系人</p>
          <p className="empty-state__hint">给联系人的标签里选上「{tag.name}」</p>
          <Link to="/contacts">去看看联系人</Link>
        </div>
      ) : (
        <ul className="tag-rows" aria-label="联系人">
          {list.map((c) => {
            const name = displayName(c)
            const badge = importanceBadge(c.importance)
            return (
              <li key={c.id}>
                <Link className="card contact-row" to={`/contacts/${encodeURIComponent(c.id)}?from=${encodeURIComponent(`/tags/${tagId}`)}`}>
                  <ContactAvatar contact={c} size={28} />
                  <span className="contact-row__main tag-detail__who">
                    <span className="tag-detail__contact" title={name}>
                      {name}
                    </span>
                    {c.company ? (
                      <span className="tag-detail__company" title={c.company}>
                        {' · '}
                        {c.company}
                      </span>
                    ) : null}
                  </span>
                  <span className="contact-row__dots">
                    {(c.tags ?? []).slice(0, 5).map((t) => (
                      <span key={t.id} className="dot dot--6" title={t.name} style={{ background: tagColor(t) }} />
                    ))}
                  </span>
                  {badge ? (
                    <span className="importance-badge" style={{ background: badge.bg, color: badge.fg }}>
                      {badge.label}
                    </span>
                  ) : null}
                  <span aria-hidden="true">→</span>
                </Link>
              </li>
            )
          })}
        </ul>
      )}
    </div>
  )
}
