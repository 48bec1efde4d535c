// The main area of a route whose page is not part of this build yet: the
// frame stays usable and the area says so, nothing pretends to be the page.

export default function PendingPage() {
  return (
    <div className="page page--pending">
      <p role="status" className="pending-page">
        此页面尚在开发中，暂不可用。
      </p>
    </div>
  )
}
