import { lazy, Suspense, type ComponentType } from 'react'

/** A page loaded as a chunk of its own when first shown. */
export function lazyPage(load: () => Promise<{ default: ComponentType }>): ComponentType {
  const Page = lazy(load)
  return function LazyPage() {
    return (
      <Suspense fallback={<p className="loading-line">加载中</p>}>
        <Page />
      </Suspense>
    )
  }
}
