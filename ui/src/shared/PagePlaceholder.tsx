import { PageHeader } from './PageHeader';

/** A page whose content has not been built yet: its header and a short note. */
export function PagePlaceholder(props: { name: string; title: string; remaining: number; onOpenQuota: () => void }) {
  return (
    <section className="ox-page ox-page-placeholder" data-page={props.name}>
      <PageHeader title={props.title} subtitle="即将开放" remaining={props.remaining} onOpenQuota={props.onOpenQuota} />
    </section>
  );
}
