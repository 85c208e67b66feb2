import { PlaceholderPage } from "./PlaceholderPage";

/** The dashboard ("/"). */
export function DashboardPage() {
  return <PlaceholderPage title="Dashboard" />;
}
