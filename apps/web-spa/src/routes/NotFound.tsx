import { MissingPage } from '../components/LoadFailure'

export default function NotFound() {
  return <MissingPage />
}
