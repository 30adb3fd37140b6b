-- SPDX-License-Identifier: GPL-3.0-or-later
-- The price checks ("Vazez"): one row per identification or pricing the web API ran for a member,
-- written by "/api/live/identify" and "/api/live/prices" and read back by the member's history.
-- Members read only their own rows and write none directly.

create table public.live_checks (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null references auth.users (id) on delete cascade,
    platform text not null check (platform in ('whatnot', 'ebay', 'mobile', 'mobile-live', 'desktop')),
    raw_title text check (char_length(raw_title) <= 400),
    parsed_brand text,
    parsed_model text,
    bid_at_check numeric,
    market_median numeric,
    market_low numeric,
    market_high numeric,
    market_n integer,
    retail_median numeric,
    created_at timestamptz not null default clock_timestamp()
);
create index live_checks_user_created_idx on public.live_checks (user_id, created_at desc, id desc);

alter table public.live_checks enable row level security;
create policy live_checks_owner_read on public.live_checks for select to authenticated
    using (user_id = auth.uid());
grant select on public.live_checks to authenticated;
grant all on public.live_checks to service_role;
