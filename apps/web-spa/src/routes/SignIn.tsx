// Browser mode's sign-in pages, shown without the frame: "/login" (sign in
// or register), "/forgot-password" (ask for a reset link) and
// "/reset-password" (set a new password from the link's token).

import { useQueryClient } from '@tanstack/react-query'
import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent, type ReactNode } from 'react'
import { Link, useNavigate, useSearchParams } from 'react-router'
import { SignInChecking } from '../components/RequireAuth'
import { useAdapter } from '../lib/adapter'
import { signInTarget } from '../lib/auth/signInRoutes'
import {
  checkSignIn,
  endSignIn,
  loadSession,
  login,
  performPasswordReset,
  register,
  requestPasswordReset,
  saveSession,
} from '../lib/auth/storage'
import { putLocalUser } from '../lib/data/start'
import { errorText } from '../utils/errors'
import { isImeComposing } from '../utils/ime'
import './SignIn.css'

const MIN_PASSWORD = 8

function SignInCard({ subtitle, children, footer }: { subtitle: string; children: ReactNode; footer: ReactNode }) {
  return (
    <main className="sign-in">
      <section className="sign-in__card" aria-labelledby="sign-in-subtitle">
        <h1 className="sign-in__title">Tandrel</h1>
        <p className="sign-in__tagline">管好人和事</p>
        <h2 id="sign-in-subtitle" className="sign-in__subtitle">
          {subtitle}
        </h2>
        {children}
        <div className="sign-in__footer">{footer}</div>
      </section>
    </main>
  )
}

function ErrorBox({ text }: { text: string }) {
  return (
    <p role="alert" className="sign-in__error">
      {text}
    </p>
  )
}

function StatusBox({ text }: { text: string }) {
  return (
    <p role="status" className="sign-in__ok">
      {text}
    </p>
  )
}

/**
 * Enter in a field submits, except the Enter that confirms an input method
 * composition: that one only ends the composition.
 */
// A password input of the sign-in forms: at least MIN_PASSWORD characters,
// locked while a request is out.
function PasswordField(props: {
  label: string
  autoComplete: string
  value: string
  busy: boolean
  onChange: (value: string) => void
}) {
  return (
    <label className="sign-in__field">
      <span>{props.label}</span>
      <input
        type="password"
        autoComplete={props.autoComplete}
        required
        minLength={MIN_PASSWORD}
        value={props.value}
        disabled={props.busy}
        onChange={(e) => props.onChange(e.target.value)}
      />
    </label>
  )
}

function enterSubmits(submit: () => void) {
  return (e: KeyboardEvent<HTMLFormElement>) => {
    if (e.key !== 'Enter' || !(e.target instanceof HTMLInputElement)) return
    e.preventDefault()
    if (!isImeComposing(e)) submit()
  }
}

/** A form whose submission runs one request at a time and shows its failure. */
function useSubmission(fallback: string) {
  const [busy, setBusy] = useState(false)
  const [error, setError] = useState('')
  const running = useRef(false)
  async function run(check: () => string | null, work: () => Promise<void>) {
    if (running.current) return
    const problem = check()
    if (problem !== null) {
      setError(problem)
      return
    }
    setError('')
    running.current = true
    setBusy(true)
    try {
      await work()
    } catch (err) {
      setError(errorText(err, fallback))
    } finally {
      running.current = false
      setBusy(false)
    }
  }
  return { busy, error, setError, run }
}

function onSubmitDo(submit: () => void) {
  return (e: FormEvent) => {
    e.preventDefault()
    submit()
  }
}

export function LoginPage() {
  const [params] = useSearchParams()
  const navigate = useNavigate()
  const queryClient = useQueryClient()
  const adapter = useAdapter()
  const target = signInTarget(params.get('next'))
  const [checking, setChecking] = useState(() => loadSession() !== null)
  const [registering, setRegistering] = useState(false)
  const [email, setEmail] = useState('')
  const [password, setPassword] = useState('')
  const { busy, error, setError, run } = useSubmission('请求失败')

  // Arriving with a sign-in the service still accepts leads straight on.
  useEffect(() => {
    const session = loadSession()
    if (!session) {
      setChecking(false)
      return
    }
    let live = true
    void checkSignIn(session.access_token).then((result) => {
      if (!live) return
      if (result === 'ok') {
        navigate(target)
        return
      }
      if (result === 'unauthorized') endSignIn()
      setChecking(false)
    })
    return () => {
      live = false
    }
    // Only on arrival: the target is read once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])

  const submit = () =>
    void run(
      () => {
        if (email.trim() === '') return '请输入邮箱'
        if (password.length < MIN_PASSWORD) return '密码至少 8 位'
        return null
      },
      async () => {
        const done = await (registering ? register : login)(email.trim(), password)
        saveSession(done)
        putLocalUser(queryClient, adapter, { id: done.user_id, name: null, email: done.email ?? null })
        navigate(target)
      },
    )

  if (checking) return <SignInChecking />

  const switchForm = () => {
    setRegistering((r) => !r)
    setError('')
  }
  return (
    <SignInCard
      subtitle={registering ? '创建一个新账户' : '登录到您的账户'}
      footer={
        <>
          {registering ? '已有账户？' : '还没有账户？'}
          <button type="button" className="sign-in__switch" onClick={switchForm} disabled={busy}>
            {registering ? '去登录' : '去注册'}
          </button>
        </>
      }
    >
      {params.get('reset') === 'success' && <StatusBox text="密码已更新，请重新登录。" />}
      <form className="sign-in__form" noValidate onSubmit={onSubmitDo(submit)} onKeyDown={enterSubmits(submit)}>
        <label className="sign-in__field">
          <span>邮箱</span>
          <input type="email" autoComplete="email" required value={email} disabled={busy} onChange={(e) => setEmail(e.target.value)} />
        </label>
        <PasswordField
          label="密码"
          autoComplete={registering ? 'new-password' : 'current-password'}
          value={password}
          busy={busy}
          onChange={setPassword}
        />
        {error && <ErrorBox text={error} />}
        <button type="submit" className="sign-in__submit" disabled={busy}>
          {busy ? '请稍候...' : registering ? '注册' : '登录'}
        </button>
      </form>
      {!registering && (
        <Link className="sign-in__link" to="/forgot-password">
          忘记密码？
        </Link>
      )}
    </SignInCard>
  )
}

const backToLogin = (
  <Link className="sign-in__link" to="/login">
    ← 返回登录
  </Link>
)

export function ForgotPasswordPage() {
  const [email, setEmail] = useState('')
  const [sent, setSent] = useState(false)
  const { busy, error, run } = useSubmission('请求失败')

  const submit = () =>
    void run(
      () => (email.trim() === '' ? '请输入邮箱' : null),
      async () => {
        await requestPasswordReset(email.trim())
        setSent(true)
      },
    )

  return (
    <SignInCard subtitle="重置密码" footer={backToLogin}>
      {sent ? (
        <StatusBox text="如果该邮箱已注册，我们已向其发送重置链接。请在 60 分钟内点击邮件中的链接继续。" />
      ) : (
        <form className="sign-in__form" noValidate onSubmit={onSubmitDo(submit)} onKeyDown={enterSubmits(submit)}>
          <label className="sign-in__field">
            <span>邮箱</span>
            <input type="email" autoComplete="email" required value={email} disabled={busy} onChange={(e) => setEmail(e.target.value)} />
          </label>
          {error && <ErrorBox text={error} />}
          <button type="submit" className="sign-in__submit" disabled={busy}>
            {busy ? '请稍候…' : '发送重置链接'}
          </button>
        </form>
      )}
    </SignInCard>
  )
}

export function ResetPasswordPage() {
  const [params] = useSearchParams()
  const navigate = useNavigate()
  const token = params.get('token') ?? ''
  const [password, setPassword] = useState('')
  const [confirm, setConfirm] = useState('')
  const { busy, error, run } = useSubmission('重置失败')

  const submit = () =>
    void run(
      () => {
        if (token === '') return '重置链接无效（缺少 token）'
        if (password.length < MIN_PASSWORD || confirm.length < MIN_PASSWORD) return '密码至少 8 位'
        if (password !== confirm) return '两次输入的密码不一致'
        return null
      },
      async () => {
        await performPasswordReset(token, password)
        navigate('/login?reset=success', { replace: true })
      },
    )

  return (
    <SignInCard subtitle="设置新密码" footer={backToLogin}>
      {token === '' ? (
        <ErrorBox text="缺少重置 token，请通过邮件中的链接打开此页面。" />
      ) : (
        <form className="sign-in__form" noValidate onSubmit={onSubmitDo(submit)} onKeyDown={enterSubmits(submit)}>
          <PasswordField label="新密码" autoComplete="new-password" value={password} busy={busy} onChange={setPassword} />
          <PasswordField label="确认新密码" autoComplete="new-password" value={confirm} busy={busy} onChange={setConfirm} />
          {error && <ErrorBox text={error} />}
          <button type="submit" className="sign-in__submit" disabled={busy}>
            {busy ? '请稍候…' : '设置新密码'}
          </button>
        </form>
      )}
    </SignInCard>
  )
}
