// API keys of the cloud account, for outside clients that call the service
// with an X-API-Key header.  The keys live on the service, so the page only
// manages them in a plain browser; inside the desktop shell it says so.
// A key's plain text can be copied again at any time ("复制" reveals it);
// when the browser refuses the clipboard, the key is shown in a read-only,
// pre-selected field so it can still be copied by hand.

import { useEffect, useRef, useState } from 'react'
import { PageHeader } from '../components/PageHeader'
import { inDesktopShell, useAdapter, type ApiKeySummary } from '../lib/adapter'
import { useUserId } from '../lib/data/start'
import { useApiKeys, useCreateApiKey, useRevokeApiKey } from '../lib/data/apiKeys'
import { formatDateTimeText } from '../utils/dates'
import { errorText } from '../utils/errors'
import { isImeComposing } from '../utils/ime'
import { useUnsavedGuard } from '../hooks/useLeaveGuard'
import './ApiKeys.css'

export const CLIPBOARD_REFUSED = '浏览器拒绝写入剪贴板 — 请手动选择复制'
export const COPIED_FOR_MS = 2000

export function revokeConfirmText(name: string): string {
  return `确认撤销密钥 "${name}"？撤销后所有使用此密钥的客户端将立即无法访问。`
}

/** Writes the text to the clipboard; false when the browser refuses (or has none). */
async function copyText(text: string): Promise<boolean> {
  try {
    if (!navigator.clipboard?.writeText) return false
    await navigator.clipboard.writeText(text)
    return true
  } catch {
    return false
  }
}

export default function ApiKeysPage() {
  const userId = useUserId()
  const desktop = inDesktopShell()
  if (!userId) return <p className="loading-line">请先登录</p>
  return desktop ? <DesktopNote userId={userId} /> : <KeyManager userId={userId} />
}

/** Inside the shell: the list is still asked for (and fails at once); only the note shows. */
function DesktopNote({ userId }: { userId: string }) {
  useApiKeys(userId)
  return (
    <div className="page page--narrow">
      <PageHeader title="API 密钥" />
      <p className="api-keys__muted">API 密钥仅在 Web 版管理 — 桌面端直接使用登录会话。</p>
    </div>
  )
}

function KeyManager({ userId }: { userId: string }) {
  const adapter = useAdapter()
  const createKey = useCreateApiKey()
  const revokeKey = useRevokeApiKey()
  const list = useApiKeys(userId)
  const [name, setName] = useState('')
  const [creating, setCreating] = useState(false)
  const [error, setError] = useState<string | null>(null)
  // The key the clipboard refused, shown for copying by hand.
  const [manualKey, setManualKey] = useState<string | null>(null)
  const [copiedId, setCopiedId] = useState<string | null>(null)
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null)
  // A typed name is asked about before the page is left.
  useUnsavedGuard(name.trim() !== '')

  useEffect(
    () => () => {
      if (copiedTimer.current) clearTimeout(copiedTimer.current)
    },
    [],
  )

  /** Copies a key; a refusal shows the message and the key in its own field. */
  async function deliver(key: string): Promise<boolean> {
    if (await copyText(key)) {
      setManualKey(null)
      return true
    }
    setError(CLIPBOARD_REFUSED)
    setManualKey(key)
    return false
  }

  async function create() {
    const trimmed = name.trim()
    if (creating || !trimmed) return
    setCreating(true)
    try {
      const created = await createKey(userId, { name: trimmed })
      setName('')
      setError(null)
      await deliver(created.key)
    } catch (e) {
      setError(errorText(e))
    } finally {
      setCreating(false)
    }
  }

  async function copy(k: ApiKeySummary) {
    try {
      const revealed = await adapter.apiKeys.reveal(userId, k.id)
      if (!(await deliver(revealed.key))) return
      setError(null)
      setCopiedId(k.id)
      if (copiedTimer.current) clearTimeout(copiedTimer.current)
      copiedTimer.current = setTimeout(() => setCopiedId(null), COPIED_FOR_MS)
    } catch (e) {
      setError(errorText(e))
    }
  }

  async function revoke(k: ApiKeySummary) {
    if (!window.confirm(revokeConfirmText(k.name))) return
    try {
      await revokeKey(userId, k.id)
      setError(null)
    } catch (e) {
      setError(errorText(e))
    }
  }

  return (
    <div className="api-keys">
      <PageHeader title="API 密钥" />
      <p className="api-keys__muted">
        用于外部客户端（如 tandrel-mcp）以 <code>X-API-Key</code> 方式调用 API。每个密钥可以随时点击「复制」显示明文，无需重新签发。
      </p>

      <section className="api-keys__box" aria-label="创建新密钥">
        <h2 className="api-keys__title">创建新密钥</h2>
        <form
          className="api-keys__create"
          onSubmit={(e) => {
            e.preventDefault()
            void create()
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && isImeComposing(e)) e.preventDefault()
          }}
        >
          <input
            className="api-keys__input"
            aria-label="名称"
            placeholder="名称（如：本地 Codex）"
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
          <button type="submit" className="api-keys__btn api-keys__btn--primary" disabled={creating || !name.trim()}>
            {creating ? '创建中…' : '创建'}
          </button>
        </form>
        {error !== null ? (
          <p className="api-keys__error" role="alert">
            {error}
          </p>
        ) : null}
        {manualKey !== null ? <ManualCopyField value={manualKey} /> : null}
      </section>

      <section className="api-keys__box" aria-label="现有密钥">
        <h2 className="api-keys__title">现有密钥</h2>
        {list.isPending ? (
          <p className="api-keys__muted">加载中…</p>
        ) : list.isError ? (
          <p className="api-keys__muted">加载失败：{errorText(list.error)}</p>
        ) : list.data.length === 0 ? (
          <p className="api-keys__muted">还没有密钥。创建第一个？</p>
        ) : (
          <table className="api-keys__table">
            <thead>
              <tr>
                <th>名称</th>
                <th>前缀</th>
                <th>末四位</th>
                <th>创建时间</th>
                <th>最后使用</th>
                <th>操作</th>
              </tr>
            </thead>
            <tbody>
              {list.data.map((k) => (
                <tr key={k.id}>
                  <td>{k.name}</td>
                  <td className="api-keys__mono">{k.prefix}</td>
                  <td className="api-keys__mono">{k.last4}</td>
                  <td>{formatDateTimeText(k.created_at)}</td>
                  <td>{k.last_used_at ? formatDateTimeText(k.last_used_at) : '—'}</td>
                  <td className="api-keys__actions">
                    <button type="button" className="api-keys__btn" onClick={() => void copy(k)}>
                      {copiedId === k.id ? '已复制 ✓' : '复制'}
                    </button>
                    <button type="button" className="api-keys__btn api-keys__btn--danger" onClick={() => void revoke(k)}>
                      撤销
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>
    </div>
  )
}

/** The key in a read-only field, selected on showing so Ctrl+C copies it. */
function ManualCopyField({ value }: { value: string }) {
  const ref = useRef<HTMLInputElement>(null)
  useEffect(() => {
    ref.current?.focus()
    ref.current?.select()
  }, [value])
  return (
    <input
      ref={ref}
      className="api-keys__input api-keys__mono api-keys__manual"
      aria-label="密钥明文"
      readOnly
      value={value}
      onFocus={(e) => e.currentTarget.select()}
    />
  )
}
