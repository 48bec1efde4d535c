// Quick capture: one line of free text becomes an event, action, interaction
// or note.  The backend's parser proposes kind, time, contact and summary;
// the panel shows the proposal for correction and one key press saves it.
// A typed line is input like a form's: quitting asks about it, an end that
// cannot ask keeps it, and the panel offers it back when it opens again.
// The proposal's engine (parse sequencing, corrections, the save) is
// useQuickProposal; this panel adds the contacts offered, recovery and
// closing.

import { useDebouncedValue } from '../hooks/useDebouncedValue'
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react'
import { useAdapter, type Contact } from '../lib/adapter'
import { useUserId } from '../lib/data/start'
import { CONTACT_PICKER_DELAY_MS, useContactChoices } from '../lib/data/contacts'
import { isImeComposing } from '../utils/ime'
import { contactLabel, isoToLocalField, localFieldToIso } from '../utils/overlayRules'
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
import { quickProposalView, type QuickKind, type QuickView } from './quickProposal'
import { useQuickProposal, type QuickProposal } from './useQuickProposal'

export { PARSE_DELAY_MS } from './useQuickProposal'
export const CLOSE_AFTER_SAVE_MS = 400

export const QUICK_KINDS: { value: QuickKind; icon: string; label: string }[] = [
  { value: 'event', icon: RECORD_KINDS.event.icon, label: RECORD_KINDS.event.label },
  { value: 'interaction', icon: RECORD_KINDS.interaction.icon, label: '互动' },
  { value: 'action', icon: RECORD_KINDS.action.icon, label: '待办' },
  { value: 'note', icon: RECORD_KINDS.note.icon, label: '笔记' },
]

export function QuickCapture({ initialText, initialError, onClose, closeCheck }: QuickCapturePanelProps) {
  const adapter = useAdapter()
  const userId = useUserId()
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  const quick = useQuickProposal(initialText, initialError ?? null, userId, () => {
    closeTimer.current = setTimeout(onClose, CLOSE_AFTER_SAVE_MS)
  })
  const { text, override, error, saving, saved } = quick.state
  const view = quickProposalView(quick.state)
  const [contacts, setContacts] = useState<Contact[]>([])
  const [listening, setListening] = useState(false)

  const textRef = useRef<HTMLTextAreaElement>(null)
  const panelRef = useRef<HTMLDivElement>(null)
  useDialogFocus(panelRef)
  const triedContacts = useRef(new Set<string>())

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

  // A proposed contact missing from the list is loaded so the picker shows it
  // (already while its answer waits for the pause).
  const proposedId = view?.result.contact_id ?? null
  const { contactGone } = quick
  useEffect(() => {
    if (!proposedId || override || contacts.some((c) => c.id === proposedId)) return
    if (triedContacts.current.has(proposedId)) return
    triedContacts.current.add(proposedId)
    adapter.contacts.get(proposedId).then(
      (c) => {
        if (c && typeof c.id === 'string') setContacts((prev) => (prev.some((p) => p.id === c.id) ? prev : [...prev, c]))
        else contactGone(proposedId)
      },
      () => contactGone(proposedId),
    )
  }, [adapter, proposedId, override, contacts, contactGone])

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

  // A typed line not yet recorded: the quit question counts it, an end that
  // cannot ask keeps it.  One kept then is offered as the panel opens.
  const holds = !saved && text.trim() !== ''
  useUnsavedInput(holds, () => ({ key: QUICK_CAPTURE_RECOVERY_KEY, text }))
  useRecoveryOffer(QUICK_CAPTURE_RECOVERY_KEY, true, (copy) =>
    copy.text.trim() === '' ? null : () => {
      quick.type(copy.text)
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
    quick.submit()
  }

  const onCreated = (c: Contact) => {
    setContacts((prev) => [...prev.filter((p) => p.id !== c.id), c])
    quick.contactMade(c.id)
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
            onChange={(e) => quick.type(e.target.value)}
            onKeyDown={onTextKeyDown}
          />
          <VoiceButton
            onStart={() => quick.showError(null)}
            onText={(transcript) => {
              quick.type(transcript)
              textRef.current?.focus()
            }}
            onError={quick.showError}
            onListeningChange={setListening}
          />
        </div>
        {listening && <p className="quick-capture__listening">正在聆听… 请说话（需授权麦克风）</p>}
        {error !== null && (
          <p className="quick-capture__error" role="alert">
            {error}
          </p>
        )}
        <ProposalPreview
          quick={quick}
          view={view ?? STANDBY_VIEW}
          standby={view === null}
          options={options}
          onQueryChange={setPickerText}
          footer={<QuickCreateContact onCreated={onCreated} />}
        />
        <div className="quick-capture__actions">
          {saved && (
            <span className="quick-capture__saved" role="status">
              已记录 ✓
            </span>
          )}
          <button type="button" className="btn btn--secondary" onClick={dismiss}>
            取消
          </button>
          <button type="button" className="btn btn--primary" disabled={locked || trimmed === ''} onClick={quick.submit}>
            记录
          </button>
        </div>
      </div>
    </div>
  )
}

/** The preview built before any answer: laid out out of sight, so the first
 *  answer only fills it in. */
const STANDBY_VIEW: QuickView = {
  result: { kind: 'note', kind_score: 0, due: null, contact_id: null, contact_match_score: 0, summary: '', raw: '', confidence: 0 },
  kind: null,
  time: null,
  contactId: '',
  held: true,
}

/** The parser's proposal, open to correction: kind, time and contact; the
 *  summary as read.  One held for the end of the pause is drawn in its place
 *  all but transparent, out of reach of the pointer, the keyboard and
 *  assistive technology, so its reveal only repaints it.  With no answer
 *  yet (`standby`) it is built empty out of the panel's flow, unseen, so
 *  the first answer does not build it while the pause runs out. */
function ProposalPreview({
  quick,
  view,
  standby,
  options,
  onQueryChange,
  footer,
}: {
  quick: QuickProposal
  view: QuickView
  standby: boolean
  options: PickerOption[]
  onQueryChange: (text: string) => void
  footer: ReactNode
}) {
  const { result, kind, time, contactId, held } = view
  const hidden = held || standby
  return (
    <div
      className={`quick-capture__preview${standby ? ' quick-capture__preview--standby' : held ? ' quick-capture__preview--held' : ''}`}
      aria-hidden={hidden || undefined}
      inert={hidden}
    >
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
              onClick={() => quick.chooseKind(k.value)}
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
          onChange={(e) => quick.setTime(localFieldToIso(e.target.value))}
        />
        {time !== null && (
          <button type="button" className="quick-capture__clear-time" aria-label="清除时间" onClick={() => quick.setTime(null)}>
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
            onChange={quick.chooseContact}
            options={options}
            onQueryChange={onQueryChange}
            placeholder="搜索或选择联系人…"
            emptyText="没有匹配的联系人"
            emptyState={<PickerEmptyState kind="contact" />}
            footer={footer}
          />
        </div>
      </div>
      <div className="quick-capture__row">
        <span className="quick-capture__label">摘要</span>
        <span className="quick-capture__summary">{result.summary}</span>
      </div>
    </div>
  )
}

export default QuickCapture
