-- The staff business reports: the creators' default settings and poll times, and which follows a
-- default channel made on its own (only those go when it stops being a default).
alter table public.creator_channels add column if not exists last_polled_at timestamptz;
alter table public.creator_follows add column if not exists auto_default boolean not null default false;
update public.creator_channels set last_polled_at = now() - interval '20 minutes' where last_polled_at is null;

-- Manual costs of the profit-and-loss report: accounting records that staff keep by hand.
create table public.pnl_manual_costs (
    id uuid primary key default gen_random_uuid(),
    vendor text not null,
    label text not null,
    category text not null default 'other',
    amount_cents bigint not null check (amount_cents >= 0),
    currency text not null default 'USD',
    cadence text not null check (cadence in ('monthly', 'annual', 'one_time')),
    scope text not null check (scope in ('project', 'shared')),
    started_on date,
    ended_on date,
    notes text,
    created_at timestamptz not null default now()
);
alter table public.pnl_manual_costs enable row level security;
grant all on public.pnl_manual_costs to service_role;

-- Members' reports of a valuation they were shown; staff resolve them.
create table public.price_reports (
    id uuid primary key default gen_random_uuid(),
    user_id uuid references auth.users (id) on delete set null,
    raw_title text,
    reason text,
    shown_median numeric,
    shown_low numeric,
    shown_high numeric,
    source text,
    suggested_value numeric,
    note text,
    page_url text,
    status text not null default 'open' check (status in ('open', 'resolved')),
    created_at timestamptz not null default now(),
    resolved_at timestamptz
);
alter table public.price_reports enable row level security;
grant all on public.price_reports to service_role;
