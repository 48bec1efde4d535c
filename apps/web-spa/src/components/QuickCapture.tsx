// Quick capture: one line of free text becomes an event, action, interaction
// or note.  The backend's parser proposes kind, time, contact and summary;
// the panel shows the proposal for correction and one key press saves it.
// A typed line is input like a form's: quitting asks about it, an end that
// cannot ask keeps it, and the panel offers it back when it opens again.

import { useDebouncedValue } from '../hooks/useDebouncedValue'
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react'
import { useAdapter, type Contact, type ParsedQuick } from '../lib/adapter'
import { useUserId } from '../lib/data/start'
import { useCreateAction } from '../lib/data/actions'
import { CONTACT_PICKER_DELAY_MS, useContactChoices } from '../lib/data/contacts'
import { useCreateEvent } from '../lib/data/events'
import { useCreateInteraction } from '../lib/data/interactions'
import { useCreateNote } from '../lib/data/notes'
import { errorText } from '../utils/errors'
import { isImeComposing } from '../utils/ime'
import { contactLabel, isoToLocalField, localFieldToIso, quickNoteTitle, toUtcIso } from '../utils/overlayRules'
import type { QuickCapturePanelProps } from './overlays'
import { PickerEmptyState } from './PickerEmptyState'
import { QuickCreateContact } from './QuickCreateContact'
import { SearchablePicker, type PickerOption } from './SearchablePicker'
import { VoiceButton } from './VoiceButton'
import './QuickCapture.css'
import { useDialogFocus } from '../hooks/useDialogFocus'
import { mayDiscard } from '../hooks/useLeaveGuard'
import { RECORD_KINDS } from '../utils/recordKinds'
import { useRecoveryOffer, useUnsavedInput } from '../hooks/useUnsavedInput'
import { QUICK_CAPTURE_RECOVERY_KEY } from '../utils/recovery'
import { DateTimeInput } from './DateTimeInput'

export const PARSE_DELAY_MS = 250
export const CLOSE_AFTER_SAVE_MS = 400

type Kind = ParsedQuick['kind']

export const QUICK_KINDS: { value: Kind; icon: string; label: string }[] = [
  { value: 'event', icon: RECORD_KINDS.event.icon, label: '事件' },
  { value: 'interaction', icon: RECORD_KINDS.interaction.icon, label: '互动' },
  { value: 'action', icon: RECORD_KINDS.action.icon, label: '待办' },
  { value: 'note', icon: RECORD_KINDS.note.icon, label: '笔记' },
]

export function QuickCapture({ initialText, initialError, onClose, closeCheck }: QuickCapturePanelProps) {
  const adapter = useAdapter()
  const userId = useUserId()
  const createEvent = useCreateEvent()
  const createAction = useCreateAction()
  const createInteraction = useCreateInteraction()
  const createNote = useCreateNote()

  const [text, setText] = useState(initialText)
  const [result, setResult] = useState<ParsedQuick | null>(null)
  // The trimmed text the shown result was made from.
  const [resultFor, setResultFor] = useState<string | null>(null)
  const [kind, setKind] = useState<Kind | null>(null)
  const [time, setTime] = useState<string | null>(null)
  const [contactId, setContactId] = useState('')
  const [override, setOverride] = useState(false)
  const [contacts, setContacts] = useState<Contact[]>([])
  // Moves when a contact is made here, so the line is matched again against the address book.
  const [bookVersion, setBookVersion] = useState(0)
  const [error, setError] = useState<string | null>(initialError ?? null)
  const [saving, setSaving] = useState(false)
  const [saved, setSaved] = useState(false)
  const [listening, setListening] = useState(false)

  const textRef = useRef<HTMLTextAreaElement>(null)
  const panelRef = useRef<HTMLDivElement>(null)
  useDialogFocus(panelRef)
  const parseSeq = useRef(0)
  const parsedText = useRef(initialText)
  const parseTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  const overrideRef = useRef(false)
  overrideRef.current = override
  const triedContacts = useRef(new Set<string>())
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)

  useEffect(() => {
    const frame = requestAnimationFrame(() => textRef.current?.focus())
    return () => {
      cancelAnimationFrame(frame)
      clearTimeout(closeTimer.current)
    }
  }, [])

  // The contacts offered in the picker (the parser matches the whole address book in the backend).
  useEffect(() => {
    if (userId === null) return
    let active = true
    adapter.contacts.list({ user_id: userId }).then(
      (page) => {
        if (!active) return
        const items = Array.isArray(page?.items) ? page.items : []
        setContacts((prev) => [...items, ...prev.filter((p) => !items.some((c) => c.id === p.id))])
      },
      () => undefined,
    )
    return () => {
      active = false
    }
  }, [adapter, userId])

  /** Takes a parse result as the proposal shown in the preview. */
  const applyResult = (r: ParsedQuick, forText: string) => {
    setResult(r)
    setResultFor(forText)
    setKind(r.kind)
    setTime(toUtcIso(r.due))
    if (!overrideRef.current) setContactId(r.contact_id ?? '')
    setError(null)
  }

  // Parse while typing, 250 ms after the last change; an older answer never
  // replaces a newer request's.
  useEffect(() => {
    clearTimeout(parseTimer.current)
    const trimmed = text.trim()
    if (trimmed === '') {
      parseSeq.current++
      setResult(null)
      setResultFor(null)
      // An error handed over at opening (a failed voice input) stays until the text changes.
      if (text !== parsedText.current) setError(null)
      parsedText.current = text
      return
    }
    parsedText.current = text
    if (userId === null) return
    parseTimer.current = setTimeout(() => {
      const seq = ++parseSeq.current
      adapter.quick.parse(userId, trimmed).then(
        (r) => {
          if (seq === parseSeq.current) applyResult(r, trimmed)
        },
        (err) => {
          if (seq !== parseSeq.current) return
          setResult(null)
          setResultFor(null)
          setKind(null)
          setError(errorText(err))
        },
      )
    }, PARSE_DELAY_MS)
    return () => clearTimeout(parseTimer.current)
    // applyResult reads only setters and a ref.
  }, [adapter, text, bookVersion, userId])

  // A proposed contact missing from the list is loaded so the picker shows it.
  const proposedId = result?.contact_id ?? null
  useEffect(() => {
    if (!proposedId || override || contacts.some((c) => c.id === proposedId)) return
    if (triedContacts.current.has(proposedId)) return
    triedContacts.current.add(proposedId)
    adapter.contacts.get(proposedId).then(
      (c) => {
        if (c && typeof c.id === 'string') setContacts((prev) => (prev.some((p) => p.id === c.id) ? prev : [...prev, c]))
        else setContactId((cur) => (cur === proposedId ? '' : cur))
      },
      () => setContactId((cur) => (cur === proposedId ? '' : cur)),
    )
  }, [adapter, proposedId, override, contacts])

  // Typing in the picker also asks the backend among every contact.
  const [pickerText, setPickerText] = useState('')
  const found = useContactChoices(userId, useDebouncedValue(pickerText, CONTACT_PICKER_DELAY_MS)).items
  const options: PickerOption[] = useMemo(() => {
    const byId = new Map<string, Contact>()
    for (const c of [...contacts, ...found]) if (!byId.has(c.id)) byId.set(c.id, c)
    return [...byId.values()].map((c) => ({
      id: c.id,
      label: contactLabel(c),
      sublabel: c.name && c.name !== c.nickname ? c.name : undefined,
      searchText: [c.nickname, c.name ?? '', c.company ?? ''].join(' '),
    }))
  }, [contacts, found])

  const trimmed = text.trim()
  const locked = saving || saved

  const save = async () => {
    if (locked || trimmed === '') return
    if (userId === null) {
      setError('本地用户尚未就绪，请稍候再试')
      return
    }
    clearTimeout(parseTimer.current)
    setSaving(true)
    setError(null)
    try {
      let proposal = result
      let k = kind
      let t = time
      let c = contactId
      if (!proposal || resultFor !== trimmed || k === null) {
        // The shown proposal is not of this text: parse it now.
        const seq = ++parseSeq.current
        proposal = await adapter.quick.parse(userId, trimmed)
        if (seq === parseSeq.current) applyResult(proposal, trimmed)
        k = proposal.kind
        t = toUtcIso(proposal.due)
        c = overrideRef.current ? contactId : (proposal.contact_id ?? '')
      }
      const summary = proposal.summary && proposal.summary.trim() !== '' ? proposal.summary : trimmed
      const now = new Date().toISOString()
      const contact = c === '' ? null : c
      // A range's end ("下午2点到4点") goes with the event while its start is still the proposal's.
      const end = k === 'event' && proposal.end && t !== null && t === toUtcIso(proposal.due) ? toUtcIso(proposal.end) : null
      if (k === 'event') await createEvent({ user_id: userId, title: summary, type: '其他', start_at: t ?? now, ...(end ? { end_at: end } : {}), contact_id: contact })
      else if (k === 'action') await createAction({ user_id: userId, title: summary, due_at: t, contact_id: contact })
      else if (k === 'interaction') await createInteraction({ user_id: userId, summary, occurred_at: t ?? now, contact_id: contact })
      else await createNote(userId, { title: quickNoteTitle(summary), body: text })
      setSaved(true)
      setSaving(false)
      closeTimer.current = setTimeout(onClose, CLOSE_AFTER_SAVE_MS)
    } catch (err) {
      setError(errorText(err))
      setSaving(false)
    }
  }

  // A typed line not yet recorded: the quit question counts it, an end that
  // cannot ask keeps it.  One kept then is offered as the panel opens.
  const holds = !saved && text.trim() !== ''
  useUnsavedInput(holds, () => ({ key: QUICK_CAPTURE_RECOVERY_KEY, text }))
  useRecoveryOffer(QUICK_CAPTURE_RECOVERY_KEY, true, (copy) =>
    copy.text.trim() === '' ? null : () => {
      setText(copy.text)
      textRef.current?.focus()
    },
  )

  // Closing by hand (✕, 取消, Esc, the dimmed area, the shortcut) drops the
  // text: asked first, as a form's 取消 is.
  const mayClose = () => mayDiscard(holds)
  const dismiss = () => {
    if (mayClose()) onClose()
  }
  const mayCloseNow = useRef(mayClose)
  mayCloseNow.current = mayClose
  useEffect(() => {
    if (!closeCheck) return
    closeCheck.current = () => mayCloseNow.current()
    return () => {
      closeCheck.current = null
    }
  }, [closeCheck])

  const onPanelKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (isImeComposing(e) || e.key !== 'Escape') return
    // The picker's list and the inline creator close themselves (at most).
    if (e.defaultPrevented) return
    const target = e.target as HTMLElement
    if (target.closest?.('.searchable-picker__dropdown, .quick-create')) return
    e.preventDefault()
    dismiss()
  }

  const onTextKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== 'Enter' || e.shiftKey || isImeComposing(e)) return
    e.preventDefault()
    void save()
  }

  const chooseContact = (id: string) => {
    setContactId(id)
    setOverride(true)
  }

  const onCreated = (c: Contact) => {
    setContacts((prev) => [...prev.filter((p) => p.id !== c.id), c])
    setBookVersion((v) => v + 1)
    chooseContact(c.id)
    // The inline creator and the picker's list are gone: the focus goes back
    // to the text, so the next key types there instead of reaching the page.
    requestAnimationFrame(() => textRef.current?.focus())
  }

  return (
    <div
      className="quick-capture__backdrop"
      data-testid="quick-capture-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) dismiss()
      }}
    >
      <div ref={panelRef} className="quick-capture" role="dialog" aria-modal="true" aria-label="快速记录" onKeyDown={onPanelKeyDown}>
        <div className="quick-capture__title-row">
          <h2 className="quick-capture__title">⚡ 快速记录</h2>
          <button type="button" className="quick-capture__close" aria-label="关闭" onClick={dismiss}>
            ✕
          </button>
        </div>
        <div className="quick-capture__text">
          <textarea
            ref={textRef}
            className="textarea quick-capture__textarea"
            rows={2}
            aria-label="记录内容"
            placeholder="例：明天下午 3 点和张三开会，提醒我准备议程"
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onTextKeyDown}
          />
          <VoiceButton
            onStart={() => setError(null)}
            onText={(transcript) => {
              setText(transcript)
              textRef.current?.focus()
            }}
            onError={setError}
            onListeningChange={setListening}
          />
        </div>
        {listening && <p className="quick-capture__listening">正在聆听… 请说话（需授权麦克风）</p>}
        {error !== null && (
          <p className="quick-capture__error" role="alert">
            {error}
          </p>
        )}
        {result && (
          <div className="quick-capture__preview">
            <div className="quick-capture__row">
              <div className="quick-capture__kinds" role="radiogroup" aria-label="类型">
                {QUICK_KINDS.map((k) => (
                  <button
                    key={k.value}
                    type="button"
                    role="radio"
                    aria-checked={kind === k.value}
                    aria-label={k.label}
                    className={`quick-capture__kind${kind === k.value ? ' quick-capture__kind--on' : ''}`}
                    onClick={() => setKind(k.value)}
                  >
                    {k.icon} {k.label}
                  </button>
                ))}
              </div>
              <span className="quick-capture__confidence">置信度 {Math.round((result.confidence ?? 0) * 100)}%</span>
            </div>
            <label className="quick-capture__row">
              <span className="quick-capture__label">时间</span>
              <DateTimeInput
                className="input quick-capture__time"
                aria-label="时间"
                value={isoToLocalField(time)}
                onChange={(e) => setTime(localFieldToIso(e.target.value))}
              />
              {time !== null && (
                <button type="button" className="quick-capture__clear-time" aria-label="清除时间" onClick={() => setTime(null)}>
                  ✕
                </button>
              )}
            </label>
            <div className="quick-capture__row">
              <span className="quick-capture__label">对象</span>
              <div className="quick-capture__picker">
                <SearchablePicker
                  aria-label="对象"
                  value={contactId}
                  onChange={chooseContact}
                  options={options}
                  onQueryChange={setPickerText}
                  placeholder="搜索或选择联系人…"
                  emptyText="没有匹配的联系人"
                  emptyState={<PickerEmptyState kind="contact" />}
                  footer={<QuickCreateContact onCreated={onCreated} />}
                />
              </div>
            </div>
            <div className="quick-capture__row">
              <span className="quick-capture__label">摘要</span>
              <span className="quick-capture__summary">{result.summary}</span>
            </div>
          </div>
        )}
        <div className="quick-capture__actions">
          {saved && (
            <span className="quick-capture__saved" role="status">
              已记录 ✓
            </span>
          )}
          <button type="button" className="btn btn--secondary" onClick={dismiss}>
            取消
          </button>
          <button type="button" className="btn btn--primary" disabled={locked || trimmed === ''} onClick={() => void save()}>
            记录
          </button>
        </div>
      </div>
    </div>
  )
}

export default QuickCapture
