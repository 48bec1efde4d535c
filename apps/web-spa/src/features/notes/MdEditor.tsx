// "/md-editor": one text file of the disk, read and saved in its own
// encoding, or a document converted to a Markdown file beside it.  This is
// the page's layout; the file session (which file, its text, saving,
// the questions before leaving or quitting) is useMdFile.

import { lazy, Suspense, useDeferredValue, useMemo, useRef, useState } from 'react'
import { useNavigate } from 'react-router'
import type { MarkdownEditorHandle } from './MarkdownEditor'
import { MarkdownView } from './MarkdownView'
import { TocPanel } from './TocPanel'
import { parseTocHeadings, type TocHeading } from './markdownToc'
import { isEditorSafe } from './largeText'
import { ReadOnlyText } from './ReadOnlyText'
import { kb, useMdFile } from './useMdFile'
import { ReimportQuestion } from './ReimportQuestion'
import { usePageScrollLock } from './usePageScrollLock'
import { useWidthBelow } from '../../hooks/useWidthBelow'
import { keptAt } from '../../utils/recovery'
import './md-editor.css'


const MarkdownEditor = lazy(() => import('./MarkdownEditor'))

export { isEditorSafe } from './largeText'

type View = 'edit' | 'preview' | 'split'

/**
 * A page narrower than this (a narrow window, or one whose sidebar takes
 * its room) leaves too little for two panes side by side: it shows one at
 * a time (编辑 or 预览), the editor where 分屏 was chosen, and 分屏 again
 * once it is wide.
 */
export const TWO_PANES_MIN_WIDTH = 800

/** The page's layout; the file session is useMdFile. */
export default function MdEditor() {
  usePageScrollLock()
  const navigate = useNavigate()
  const file = useMdFile()
  const { path, external, content, size, encoding, dirty, error, info, stale, conversion, textState, userId, large } = file
  const [chosen, setChosen] = useState<View>('split')
  const pageRef = useRef<HTMLDivElement>(null)
  const onePane = useWidthBelow(pageRef, TWO_PANES_MIN_WIDTH)
  const view: View = onePane && chosen === 'split' ? 'edit' : chosen
  const [tocOpen, setTocOpen] = useState(false)
  const editorRef = useRef<MarkdownEditorHandle>(null)
  const previewRef = useRef<HTMLDivElement>(null)

  const deferred = useDeferredValue(content)
  // The outline is worked out only while it is open.
  const headings = useMemo(() => (tocOpen ? parseTocHeadings(deferred) : []), [tocOpen, deferred])
  const safe = useMemo(() => isEditorSafe(content), [content])
  const pick = (h: TocHeading, index: number) => {
    editorRef.current?.scrollToLine(h.line)
    const root = previewRef.current
    if (root && view !== 'edit') {
      const rendered = root.querySelectorAll('h1, h2, h3')
      const target = rendered[Math.min(index, rendered.length - 1)]
      target?.scrollIntoView({ block: 'start' })
    }
  }
  const lines = content === '' ? 0 : content.split('\n').length
  const importTitle = !userId ? '需要本地用户' : large ? '文件 > 1 MB 不可入库' : '将当前内容复制到笔记库'
  const loadingLine = <p className="loading-line">加载中…</p>
  const views: [View, string][] = [
    ['edit', '编辑'],
    ['preview', '预览'],
    ...(onePane ? [] : [['split', '分屏'] as [View, string]]),
  ]

  return (
    <div className="md-editor-page" ref={pageRef}>
      <div className="md-editor-page__bar">
        <button type="button" className="btn btn--sm btn--secondary" onClick={() => void file.openFile()}>
          📂 打开 .md
        </button>
        <button type="button" className="btn btn--sm btn--secondary" disabled={!path || !dirty} onClick={() => void file.save()}>
          💾 保存
        </button>
        <button type="button" className="btn btn--sm btn--secondary" disabled={textState !== 'ready'} onClick={() => void file.saveAs()}>
          💾 另存为
        </button>
        <span className="md-editor-page__status" aria-label="文件状态">
          {!path ? '未打开文件' : textState === 'ready' ? `${path} · ${kb(size)} KB · ${encoding}` : textState === 'failed' ? `${path} · 未能打开` : `${path} · 读取中…`}
          {dirty ? ' · ●未保存' : ''}
        </span>
        <div className="md-editor-page__views" role="tablist" aria-label="视图">
          {views.map(([v, label]) => (
            <button key={v} type="button" role="tab" aria-selected={view === v} className={view === v ? 'is-active' : ''} onClick={() => setChosen(v)}>
              {label}
            </button>
          ))}
        </div>
        <button type="button" className="btn btn--sm btn--primary" disabled={textState !== 'ready' || !userId || large} title={importTitle} onClick={() => void file.importToLibrary()}>
          📥 转存为笔记
        </button>
        <button type="button" className="btn btn--sm btn--secondary" onClick={() => navigate(-1)}>
          返回
        </button>
      </div>
      {large ? <div className="md-editor-page__banner md-editor-page__banner--warn">⚠️ 文件较大 ({(size / 1_048_576).toFixed(2)} MB)，可能影响性能；导入库按钮已禁用</div> : null}
      {error ? (
        <div className="md-editor-page__banner md-editor-page__banner--error" role="alert">
          {error}
          <button type="button" aria-label="关闭错误" onClick={file.clearError}>
            ×
          </button>
        </div>
      ) : null}
      {info ? (
        <div className="md-editor-page__banner md-editor-page__banner--info" role="status">
          {info}
          <button type="button" aria-label="关闭提示" onClick={file.clearInfo}>
            ×
          </button>
        </div>
      ) : null}
      {file.lostCopy ? (
        <div className="md-editor-page__banner md-editor-page__banner--warn" role="alert" aria-label="留存的修改">
          ⚠️ 这个文件打不开，但程序上次结束时留下了它未保存的修改（{keptAt(file.lostCopy)}）。可以另存为新文件。
          <button type="button" className="btn btn--sm btn--primary" onClick={() => void file.saveLostCopy()}>
            另存为…
          </button>
          <button type="button" className="btn btn--sm btn--secondary" onClick={() => void file.dropLostCopy()}>
            丢弃
          </button>
        </div>
      ) : null}
      {conversion && external ? (
        <div className="md-editor-page__banner md-editor-page__banner--info" aria-label="转换说明">
          📄 已从 <code>{external}</code> 转换为 .md（{conversion.format}
          {conversion.fallback ? ` · 降级：${conversion.reason ?? 'plain-text'}` : ''}）。 保存会写入 <code>{path}</code>，不会改原文件。
          <button type="button" className="btn btn--sm btn--secondary" title="丢弃当前未保存修改并重新从原文件转换" onClick={() => void file.reconvert()}>
            重新转换
          </button>
          {file.siblingExists ? (
            <button type="button" className="btn btn--sm btn--secondary" onClick={file.openExisting}>
              打开已有 .md
            </button>
          ) : null}
        </div>
      ) : null}
      {stale ? (
        <div className="md-editor-page__banner md-editor-page__banner--warn">
          ⚠️ 文件已被外部修改，笔记「{stale.title}」可能落后
          <button type="button" className="btn btn--sm btn--secondary" onClick={() => void file.reimport()}>
            重新导入
          </button>
          <button type="button" aria-label="关闭" onClick={file.closeStale}>
            ×
          </button>
        </div>
      ) : null}
      <div className="md-editor-page__body">
        <TocPanel headings={headings} open={tocOpen} onToggle={setTocOpen} onPick={pick} label="文档目录" />
        {view !== 'preview' ? (
          <div className="md-editor-page__edit">
            {textState === 'loading' ? (
              loadingLine
            ) : textState === 'failed' ? null : safe ? (
              <Suspense fallback={loadingLine}>
                <MarkdownEditor
                  ref={editorRef}
                  value={content}
                  showWordCount={false}
                  onEdit={file.edited}
                  onChange={file.changed}
                  onSave={() => void file.save()}
                />
              </Suspense>
            ) : (
              <ReadOnlyText text={content} />
            )}
          </div>
        ) : null}
        {view !== 'edit' ? (
          <div className={`md-editor-page__preview${view === 'split' ? ' md-editor-page__preview--split' : ''}`} ref={previewRef}>
            {textState === 'loading' ? (
              loadingLine
            ) : textState === 'failed' ? null : deferred.trim() !== '' ? (
              <MarkdownView body={deferred} />
            ) : content.trim() === '' ? (
              <p className="md-editor-page__empty">{path ? '空文件' : '选择文件后预览将显示在此'}</p>
            ) : null}
          </div>
        ) : null}
      </div>
      <div className="md-editor-page__footer">
        <span>
          行：{lines} 字符：{content.length}
        </span>
        <span>编辑器态 · 不会同步到云端</span>
      </div>
      {file.reimportQuestion ? <ReimportQuestion question={file.reimportQuestion} onAnswer={(mode) => void file.answerReimport(mode)} /> : null}
    </div>
  )
}
