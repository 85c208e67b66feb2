import { Construction } from "lucide-react";
import { useI18n } from "../../app/hooks";
import { Card, EmptyState, PageHeader } from "../../components";

/** Stands in for a page that is not in this build yet. */
export function PlaceholderPage({ title }: { title: string }) {
  const { t } = useI18n();
  return (
    <>
      <PageHeader title={t(title)} />
      <Card>
        <EmptyState icon={<Construction size={22} />} title={t(title)} />
      </Card>
    </>
  );
}
