// Document conversion: the formats the Markdown file editor opens by
// converting them (fixed for a run of the program).

import { queryOptions, useQuery } from '@tanstack/react-query'
import { useAdapter, type TandrelAdapter } from '../adapter'
import { queryKeys } from '../adapter/query'

/** The conversion's queries. */
export const convertQueries = {
  /** The formats the backend converts to Markdown. */
  formats: (adapter: TandrelAdapter) =>
    queryOptions({ queryKey: queryKeys.convertSupportedFormats, queryFn: () => adapter.md.convertSupportedFormats() }),
}

export function useConvertFormats() {
  return useQuery(convertQueries.formats(useAdapter()))
}
