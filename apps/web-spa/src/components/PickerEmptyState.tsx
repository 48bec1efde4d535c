const TEXTS = {
  project: '还没有项目，先建一个吧',
  contact: '还没有联系人，先加一个吧',
} as const

/** The text shown when there is nothing to pick. */
export function PickerEmptyState({ kind }: { kind: keyof typeof TEXTS }) {
  return <div className="picker-empty">{TEXTS[kind]}</div>
}
