// API keys (browser mode): the user's keys, and the changes to them, each
// refreshing the list; a revoke refreshes it whether or not it went through.

import { useQuery } from '@tanstack/react-query'
import { useAdapter, type ApiKeyRevealed, type CreateApiKeyInput } from '../adapter'
import { queryKeys } from '../adapter/query'
import { useChange, type Change, type RefreshContext } from './change'

/** The user's API keys. */
export function useApiKeys(userId: string) {
  const adapter = useAdapter()
  return useQuery({ queryKey: queryKeys.apiKeys(userId), queryFn: () => adapter.apiKeys.list(userId) })
}

const refreshKeys = ({ client }: RefreshContext, userId: string) => client.invalidateQueries({ queryKey: queryKeys.apiKeys(userId) })

const createKey: Change<[userId: string, input: CreateApiKeyInput], ApiKeyRevealed> = {
  call: (adapter, userId, input) => adapter.apiKeys.create(userId, input),
  refresh: (ctx, _key, userId) => refreshKeys(ctx, userId),
}

const revokeKey: Change<[userId: string, id: string], void> = {
  call: (adapter, userId, id) => adapter.apiKeys.revoke(userId, id),
  refresh: (ctx, _done, userId) => refreshKeys(ctx, userId),
  refreshAfterFailure: (ctx, userId) => refreshKeys(ctx, userId),
}

/** Makes a key; the answer holds its text, shown once. */
export const useCreateApiKey = () => useChange(createKey)
/** Revokes a key. */
export const useRevokeApiKey = () => useChange(revokeKey)
