import { lazy, Suspense, useState, type ComponentType } from 'react'

/** A page loaded as a chunk of its own when first shown; `preload` fetches it ahead. */
export type LazyPage = ComponentType & { preload: () => Promise<void> }

/**
 * A page loaded as a chunk of its own when first shown.  Once its module is
 * in (fetched ahead by `preload`, or shown before), the page renders at
 * once instead of suspending: React.lazy suspends on the first render even
 * for a module already loaded, and the reveal after a shown fallback is
 * held back by React for a few hundred milliseconds.
 */
export function lazyPage(load: () => Promise<{ default: ComponentType }>): LazyPage {
  let loading: Promise<{ default: ComponentType }> | null = null
  let loaded: ComponentType | null = null
  const loadOnce = () =>
    (loading ??= load().then(
      (m) => {
        loaded = m.default
        return m
      },
      (err: unknown) => {
        // A failed fetch is tried again by the next caller.
        loading = null
        throw err
      },
    ))
  const Page = lazy(loadOnce)
  function LazyPage() {
    // Fixed per mount, so the tree keeps its shape when the module arrives.
    const [Ready] = useState(() => loaded)
    if (Ready) return <Ready />
    return (
      <Suspense fallback={<p className="loading-line">加载中</p>}>
        <Page />
      </Suspense>
    )
  }
  return Object.assign(LazyPage, {
    preload: () =>
      loadOnce().then(
        () => undefined,
        () => undefined,
      ),
  })
}
