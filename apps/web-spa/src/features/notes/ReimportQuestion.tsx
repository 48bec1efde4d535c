// The question over a file changed since it went into the note library:
// replace the note's text, import it as a new note, or leave the note as it
// is; closing the box imports nothing.

import { useRef } from 'react'
import { useBackdropClose, useDialogFocus } from '../../hooks/useDialogFocus'
import type { ReimportMode, ReimportQuestion as Question } from './useMdFile'

const CHOICES: { mode: ReimportMode; label: string; hint: string; primary?: true }[] = [
  { mode: 'update', label: '覆盖', hint: '用文件内容覆盖已有笔记', primary: true },
  { mode: 'as-new', label: '另存为新笔记', hint: '已有笔记保持不变' },
  { mode: 'skip', label: '跳过', hint: '不导入，打开已有笔记' },
]

export function ReimportQuestion({ question, onAnswer }: { question: Question; onAnswer: (mode: ReimportMode | null) => void }) {
  const box = useRef<HTMLDivElement>(null)
  const dismiss = () => onAnswer(null)
  useDialogFocus(box, dismiss)
  const backdrop = useBackdropClose(dismiss)
  return (
    <div className="modal-backdrop" {...backdrop}>
      <div ref={box} className="modal reimport-question" role="dialog" aria-modal="true" aria-labelledby="reimport-question-title">
        <h2 id="reimport-question-title" className="reimport-question__title">
          文件已被外部修改
        </h2>
        <p className="reimport-question__text">
          该 .md 已在 {question.importedAt} 导入库，笔记标题「{question.noteTitle}」。
        </p>
        <div className="reimport-question__choices">
          {CHOICES.map((c) => (
            <button
              key={c.mode}
              type="button"
              className={c.primary ? 'btn btn--primary' : 'btn btn--secondary'}
              title={c.hint}
              autoFocus={c.primary}
              onClick={() => onAnswer(c.mode)}
            >
              {c.label}
            </button>
          ))}
          <button type="button" className="btn btn--ghost" onClick={dismiss}>
            取消
          </button>
        </div>
      </div>
    </div>
  )
}
