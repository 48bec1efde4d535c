// A text the editor cannot take smoothly (too long, or a line too long to
// lay out while typing): shown read-only, its first part when it is large,
// with words saying so.

import { useMemo } from 'react'
import { cutWords, readOnlyCut } from './largeText'

export function ReadOnlyText({ text }: { text: string }) {
  const cut = useMemo(() => readOnlyCut(text), [text])
  return (
    <div className="md-editor-page__plain">
      <p>
        ⚠️ 内容过大或存在超长行，已切换为<strong>只读</strong>纯文本预览，以免编辑器崩溃。
        {cut.cut ? ` ${cutWords(cut, '这里', text.length)}。` : null}
      </p>
      <textarea readOnly value={cut.shown} aria-label="只读内容" />
    </div>
  )
}
