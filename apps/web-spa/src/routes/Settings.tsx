// Settings: the cloud account and its synchronisation, the automatic
// archive's figures with the undo of the last 30 days, the backup card, and the document
// formats the Markdown editor converts.

import { useState } from 'react'
import { Link } from 'react-router'
import { PageHeader } from '../components/PageHeader'
import { inDesktopShell, type ArchiveEntity, type CloudSyncResult } from '../lib/adapter'
import { useUserId } from '../lib/data/start'
import { useArchiveSummary, useUnarchiveRecent } from '../lib/data/archive'
import { useCloudLogin, useCloudLogout, useCloudRepush, useCloudStatus, useCloudSync } from '../lib/data/cloud'
import { useConvertFormats } from '../lib/data/convert'
import { DEFAULT_SERVER_URL } from '../utils/config'
import { errorText } from '../utils/errors'
import { isImeComposing } from '../utils/ime'
import { BackupRestorePanel } from './BackupRestorePanel'
import { useUnsavedGuard } from '../hooks/useLeaveGuard'
import '../styles/records.css'

export const REPUSH_CONFIRM = '将重置本地推送游标，本次同步会重新上传全部本地数据（幂等覆盖，不会重复创建）。确定继续？'
export const LOGOUT_CONFIRM = '确定要断开云连接？本地数据保留，不会删除。'

export default function SettingsPage() {
  // Read when shown: the bridge is there from document start in the shell.
  const desktop = inDesktopShell()
  const userId = useUserId()
  if (!userId) return <div className="loading-line">正在加载用户…</div>
  return (
    <div className="page page--narrow">
      <PageHeader
        title="设置"
        actions={
          // In the shell the key page says where keys are managed.
          <Link className="btn btn--secondary btn--sm" to="/settings/api-keys">
            API 密钥
          </Link>
        }
      />
      <CloudSyncPanel desktop={desktop} />
      <ArchivePanel userId={userId} />
      <BackupRestorePanel userId={userId} />
      {desktop ? <ConvertFormatsPanel /> : null}
    </div>
  )
}

function Card({ title, extra, children }: { title: string; extra?: React.ReactNode; children: React.ReactNode }) {
  return (
    <section className="card" style={{ marginBottom: 16 }} aria-label={title}>
      <div style={{ display: 'flex', justifyContent: 'space-between', alignItems: 'center', marginBottom: 10 }}>
        <h2 style={{ fontSize: 15, fontWeight: 600 }}>{title}</h2>
        {extra}
      </div>
      {children}
    </section>
  )
}

export function CloudSyncPanel({ desktop }: { desktop: boolean }) {
  const status = useCloudStatus(desktop)
  const cloudLogin = useCloudLogin()
  const cloudSync = useCloudSync()
  const cloudRepush = useCloudRepush()
  const cloudLogout = useCloudLogout()
  const [email, setEmail] = useState('')
  const [password, setPassword] = useState('')
  const [loggingIn, setLoggingIn] = useState(false)
  const [loginError, setLoginError] = useState<string | null>(null)
  const [syncing, setSyncing] = useState(false)
  const [repushing, setRepushing] = useState(false)
  const [loggingOut, setLoggingOut] = useState(false)
  const [result, setResult] = useState<CloudSyncResult | null>(null)
  const [syncError, setSyncError] = useState<string | null>(null)
  // Typed sign-in details are asked about before they are dropped, never
  // kept: no recovery copy, so a password is never written anywhere.
  useUnsavedGuard(desktop && status.data?.linked !== true && (email.trim() !== '' || password !== ''))

  if (!desktop)
    return (
      <Card title="☁️ 云同步">
        <p className="field__help">仅在桌面端可用 — Web 版直接使用服务端数据。</p>
      </Card>
    )

  const linked = status.data?.linked === true

  async function login() {
    if (loggingIn || !email.trim() || !password) return
    setLoggingIn(true)
    setLoginError(null)
    try {
      await cloudLogin({ server_url: DEFAULT_SERVER_URL, email: email.trim(), password })
    } catch (e) {
      setLoginError(errorText(e))
    } finally {
      // The password never outlives the attempt; the e-mail stays for a retry.
      setPassword('')
      setLoggingIn(false)
    }
  }

  async function syncNow() {
    setSyncing(true)
    setSyncError(null)
    try {
      const r = await cloudSync()
      console.info('[cloud sync] result:', r)
      setResult(r)
    } catch (e) {
      setSyncError(errorText(e))
    } finally {
      setSyncing(false)
    }
  }

  async function repush() {
    if (!window.confirm(REPUSH_CONFIRM)) return
    setRepushing(true)
    setSyncError(null)
    try {
      const r = await cloudRepush()
      console.info('[cloud sync] full re-push result:', r)
    } catch (e) {
      setSyncError(errorText(e))
    } finally {
      setRepushing(false)
    }
  }

  async function logout() {
    if (!window.confirm(LOGOUT_CONFIRM)) return
    setLoggingOut(true)
    try {
      await cloudLogout()
    } catch (e) {
      setSyncError(errorText(e))
    } finally {
      setLoggingOut(false)
    }
  }

  const running = syncing || repushing
  return (
    <Card
      title="☁️ 云同步"
      extra={
        linked ? (
          <span className="badge badge--accent">● 已连接</span>
        ) : (
          <span className="badge" style={{ background: '#f3f4f6', color: 'var(--fg-muted)' }}>
            ○ 未连接
          </span>
        )
      }
    >
      {status.isError ? <p className="error-banner">查询云状态失败：{errorText(status.error)}</p> : null}
      {linked ? (
        <>
          <p>
            账号：<strong>{status.data?.user_email ?? '(未知)'}</strong>
          </p>
          <p className="field__help">
            上次拉取：rev {status.data?.last_pulled_revision} · 上次推送：rev {status.data?.last_pushed_revision}
          </p>
          {result ? (
            <p className="card success-card">
              ✓ 同步完成 — 推送 {result.pushed} · 拉取 {result.pulled} · 冲突 {result.conflicts}
            </p>
          ) : null}
          {syncError !== null ? <p className="error-banner">同步失败：{syncError}</p> : null}
          <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap', marginTop: 8 }}>
            <button type="button" className="btn btn--primary btn--sm" disabled={running} onClick={() => void syncNow()}>
              {syncing ? '同步中…' : '🔄 立即同步'}
            </button>
            <button
              type="button"
              className="btn btn--secondary btn--sm"
              title="修复因服务端曾拒收某类数据（如笔记）而被跳过、不再重传的记录"
              disabled={running}
              onClick={() => void repush()}
            >
              {repushing ? '重传中…' : '♻️ 全量重传'}
            </button>
            <button type="button" className="btn btn--danger btn--sm" disabled={loggingOut} onClick={() => void logout()}>
              断开连接
            </button>
          </div>
        </>
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault()
            void login()
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && isImeComposing(e)) e.preventDefault()
          }}
        >
          <p className="field__help">连接云账号，在设备间同步数据。第一次连接会从云端拉取所有数据到本地。</p>
          <div className="field">
            <label className="field__label" htmlFor="cloud-email">
              邮箱
            </label>
            <input id="cloud-email" className="input" type="email" placeholder="you@example.com" value={email} onChange={(e) => setEmail(e.target.value)} />
          </div>
          <div className="field">
            <label className="field__label" htmlFor="cloud-password">
              密码
            </label>
            <input
              id="cloud-password"
              className="input"
              type="password"
              autoComplete="current-password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </div>
          {loginError !== null ? <p className="error-banner">登录失败：{loginError}</p> : null}
          <button type="submit" className="btn btn--primary btn--sm" disabled={loggingIn || !email.trim() || !password}>
            {loggingIn ? '连接中…' : '连接云账号'}
          </button>
        </form>
      )}
    </Card>
  )
}

const ARCHIVE_ROWS: { entity: ArchiveEntity; label: string; rule: string; total: 'action_count' | 'event_count' | 'project_count'; recent: 'action_30d' | 'event_30d' | 'project_30d' }[] = [
  { entity: 'action', label: '待办', rule: '已完成超过 1 天', total: 'action_count', recent: 'action_30d' },
  { entity: 'event', label: '日程', rule: '已结束（按结束时间）', total: 'event_count', recent: 'event_30d' },
  { entity: 'project', label: '项目', rule: '进入终止阶段并超过 7 天', total: 'project_count', recent: 'project_30d' },
]

export function ArchivePanel({ userId }: { userId: string }) {
  const summary = useArchiveSummary(userId)
  const unarchiveRecent = useUnarchiveRecent()
  const [restoring, setRestoring] = useState(false)
  const s = summary.data
  const figure = (k: (typeof ARCHIVE_ROWS)[number]['total'] | (typeof ARCHIVE_ROWS)[number]['recent']) => (s ? Number(s[k]) || 0 : 0)
  const totals = ARCHIVE_ROWS.reduce((n, r) => n + figure(r.total), 0)
  const recents = ARCHIVE_ROWS.reduce((n, r) => n + figure(r.recent), 0)

  async function restore(entity: ArchiveEntity, label: string, n: number) {
    if (!window.confirm(`确定取消归档最近 30 天的 ${n} 个${label}？`)) return
    setRestoring(true)
    try {
      await unarchiveRecent(userId, entity)
    } catch (e) {
      window.alert('恢复失败：' + errorText(e))
    } finally {
      setRestoring(false)
    }
  }

  return (
    <Card
      title="📦 数据整理 — 自动归档"
      extra={
        <Link className="section__more" to="/archive">
          查看所有归档 →
        </Link>
      }
    >
      <p className="field__help">
        应用每次启动时会扫描一次。命中的条目会在列表中隐藏，集中到 <Link to="/archive">归档页</Link>，不会丢失 — 取消归档即可恢复。
      </p>
      <table style={{ width: '100%', borderCollapse: 'collapse', fontSize: 13, margin: '8px 0' }}>
        <thead>
          <tr>
            <th style={{ textAlign: 'left' }}>类型</th>
            <th style={{ textAlign: 'left' }}>规则</th>
            <th style={{ textAlign: 'right' }}>累计</th>
            <th style={{ textAlign: 'right' }}>30 天内</th>
            <th style={{ textAlign: 'right' }}>操作</th>
          </tr>
        </thead>
        <tbody>
          {ARCHIVE_ROWS.map((r) => {
            const recent = figure(r.recent)
            return (
              <tr key={r.entity}>
                <td>{r.label}</td>
                <td>{r.rule}</td>
                <td style={{ textAlign: 'right' }}>{figure(r.total)}</td>
                <td style={{ textAlign: 'right', fontWeight: recent > 0 ? 700 : undefined }}>{recent}</td>
                <td style={{ textAlign: 'right' }}>
                  <button
                    type="button"
                    className="btn btn--secondary btn--sm"
                    aria-label={`全部取消归档${r.label}`}
                    disabled={restoring || recent === 0}
                    onClick={() => void restore(r.entity, r.label, recent)}
                  >
                    全部取消归档
                  </button>
                </td>
              </tr>
            )
          })}
        </tbody>
      </table>
      <p className="field__help">
        合计 {totals} 项归档，最近 30 天 {recents} 项。
      </p>
    </Card>
  )
}

export function ConvertFormatsPanel() {
  const formats = useConvertFormats()
  return (
    <Card title="📄 可打开的文档格式">
      <p className="field__help">
        .md 编辑器可打开并转换下列格式。打开时自动转成 Markdown，保存时写入同一文件夹里同名的 .md 文件（如「报告.docx」存为「报告.md」），原文件不会修改。
      </p>
      {formats.isPending ? (
        <p className="field__help">加载中…</p>
      ) : formats.isError ? (
        <p className="error-banner">查询失败：{errorText(formats.error)}</p>
      ) : (
        <div style={{ display: 'flex', gap: 6, flexWrap: 'wrap', marginTop: 8 }}>
          {formats.data.map((f) => (
            <span
              key={f.extension}
              className="badge badge--accent"
              style={{ borderRadius: 4 }}
              title={f.via_converter ? '由文档转换器转成 Markdown' : '直接读取'}
            >
              .{f.extension} · {f.label}
            </span>
          ))}
        </div>
      )}
    </Card>
  )
}
