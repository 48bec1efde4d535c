// Document conversion: the formats the Markdown file editor opens by
// converting them (fixed for a run of the program).

import { useQuery } from '@tanstack/react-query'
import { useAdapter } from '../adapter'
import { queryKeys } from '../adapter/query'

export function useConvertFormats() {
  const adapter = useAdapter()
  return useQuery({ queryKey: queryKeys.convertSupportedFormats, queryFn: () => adapter.md.convertSupportedFormats() })
}
