import { lazy, Suspense, useState, type ComponentType } from 'react'

/** A component whose chunk `preload` fetches ahead. */
export type Preloadable<P = object> = ComponentType<P> & { preload: () => Promise<void> }
/** A page loaded as a chunk of its own when first shown; `preload` fetches it ahead. */
export type LazyPage = Preloadable

/**
 * A component loaded as a chunk of its own when first shown, inside a
 * Suspense boundary of the caller's.  Once its module is in (fetched ahead
 * by `preload`, or shown before), it renders at once instead of
 * suspending: React.lazy suspends on the first render even for a module
 * already loaded, and React holds back the reveal after a shown fallback
 * for a few hundred milliseconds.
 */
export function preloadable<P extends object>(load: () => Promise<{ default: ComponentType<P> }>): Preloadable<P> {
  let loading: Promise<{ default: ComponentType<P> }> | null = null
  let loaded: ComponentType<P> | null = null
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
  const Lazy = lazy(loadOnce)
  function Part(props: P) {
    // Fixed per mount, so the tree keeps its shape when the module arrives.
    const [Ready] = useState(() => loaded)
    return Ready ? <Ready {...props} /> : <Lazy {...props} />
  }
  return Object.assign(Part, {
    preload: () =>
      loadOnce().then(
        () => undefined,
        () => undefined,
      ),
  })
}

/** A page loaded as a chunk of its own when first shown, with the loading line meanwhile. */
export function lazyPage(load: () => Promise<{ default: ComponentType }>): LazyPage {
  const Page = preloadable(load)
  function LazyPage() {
    return (
      <Suspense fallback={<p className="loading-line">加载中</p>}>
        <Page />
      </Suspense>
    )
  }
  return Object.assign(LazyPage, { preload: Page.preload })
}
