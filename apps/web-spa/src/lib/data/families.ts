// The families of cached queries.  Each data module exports its family's
// query options (`<family>Queries`: key, read and freshness together), which
// pages, hooks and the idle prefetch all use.  A family is the first element
// of a key the key maker makes, and a refresh that reaches a whole family
// names it by `familyKey`.  The data modules import this file, so it names
// none of them; the kinds test checks, by type, that every family the key
// maker makes is one some module's options read.

import type { QueryClient, QueryKey } from '@tanstack/react-query'
import type { queryKeys } from '../adapter/query'

/** What a member of the key maker makes: a key, or the key a function returns. */
type MadeKey<K> = K extends (...args: never[]) => infer R ? R : K

/** The name of a family of queries: the first element of a key the key maker makes. */
export type QueryFamily = MadeKey<(typeof queryKeys)[keyof typeof queryKeys]>[0]

/** The key that reaches every query of a family (every list of every user, every record). */
export const familyKey = <F extends QueryFamily>(family: F) => [family] as const

/**
 * Marks every query of these families stale (but the one under `keep`):
 * those on screen load again at once, the others when next shown.
 */
export function refreshFamilies(client: QueryClient, families: readonly QueryFamily[], keep?: QueryKey): Promise<unknown> {
  const kept = keep ? JSON.stringify(keep) : null
  const predicate = kept === null ? undefined : (q: { queryKey: QueryKey }) => JSON.stringify(q.queryKey) !== kept
  return Promise.all(families.map((f) => client.invalidateQueries({ queryKey: familyKey(f), predicate })))
}
