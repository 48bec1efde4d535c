// What an edit form sends: only what the user changed, so a form left open
// while a sync pass brought other devices' changes never writes the values
// it was filled with back over them.

import { typedChanges } from './recovery'

/**
 * The members of the update `now` that differ from the same update made of
 * the values the form was filled with (`filled`): what the user changed,
 * after the form's own trimming and defaults.  Empty when nothing did.
 */
export function changedMembers<T extends object>(filled: T, now: T): Partial<T> {
  return typedChanges(filled, now) ?? {}
}

/**
 * A set of ids the user edited (tags on a contact, participants of an
 * event), over the set as it is stored now: the stored ids in their order,
 * less those the user took off, then those the user put on.  Ids another
 * device put on or took off meanwhile stay so.
 */
export function mergedIds(filled: readonly string[], typed: readonly string[], stored: readonly string[]): string[] {
  const taken = new Set(filled.filter((id) => !typed.includes(id)))
  const put = typed.filter((id) => !filled.includes(id))
  const out = stored.filter((id) => !taken.has(id))
  for (const id of put) if (!out.includes(id)) out.push(id)
  return out
}

/** Whether two id lists hold the same ids, in any order. */
export function sameIds(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((id) => b.includes(id))
}
