// The families of cached queries.  Each data module exports its family's
// query options (`<family>Queries`: key, read and freshness together), which
// pages, hooks and the idle prefetch all use; a family is the first element
// of the keys those options make, so only a family some query reads can be
// named, and a refresh that reaches a whole family names it by `familyKey`.

import type { QueryClient } from '@tanstack/react-query'
import type { actionQueries } from './actions'
import type { apiKeyQueries } from './apiKeys'
import type { archiveQueries } from './archive'
import type { backupQueries } from './backup'
import type { cloudQueries } from './cloud'
import type { contactQueries } from './contacts'
import type { convertQueries } from './convert'
import type { eventQueries } from './events'
import type { graphQueries } from './graph'
import type { interactionQueries } from './interactions'
import type { noteQueries } from './notes'
import type { projectQueries } from './projects'
import type { searchQueries } from './search'
import type { startQueries } from './start'
import type { tagQueries } from './tags'

/** Every family's query options (a module left out here could not have its families named). */
export type FamilyQueries =
  | typeof actionQueries
  | typeof apiKeyQueries
  | typeof archiveQueries
  | typeof backupQueries
  | typeof cloudQueries
  | typeof contactQueries
  | typeof convertQueries
  | typeof eventQueries
  | typeof graphQueries
  | typeof interactionQueries
  | typeof noteQueries
  | typeof projectQueries
  | typeof searchQueries
  | typeof startQueries
  | typeof tagQueries

/** The first elements of the keys one module's options make (its members that make only a key are no query). */
type FamiliesOf<Q> = {
  [K in keyof Q]: Q[K] extends (...args: never[]) => { queryKey: readonly [infer F, ...unknown[]] } ? F : never
}[keyof Q]

/** The name of a family of queries: the first element of a key some query reads. */
export type QueryFamily = FamilyQueries extends infer Q ? (Q extends unknown ? FamiliesOf<Q> : never) : never

/** The key that reaches every query of a family (every list of every user, every record). */
export const familyKey = <F extends QueryFamily>(family: F) => [family] as const

/** Marks every query of these families stale: those on screen load again at once, the others when next shown. */
export function refreshFamilies(client: QueryClient, families: readonly QueryFamily[]): Promise<unknown> {
  return Promise.all(families.map((f) => client.invalidateQueries({ queryKey: familyKey(f) })))
}
