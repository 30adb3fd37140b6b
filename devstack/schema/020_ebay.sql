-- SPDX-License-Identifier: GPL-3.0-or-later
-- The local web API's stand-in for its eBay side: one connection per member (the pending sign-in's
-- state and "next" page until the callback, then connected), the account setup, the offers drafted,
-- the dev switches and the record of which eBay requests carried a bearer. Only the service reads
-- or writes these tables: members have no rule that lets them in.

create table public.ebay_connections (
    user_id uuid primary key references auth.users (id) on delete cascade,
    pending_state text,
    next_path text,
    connected boolean not null default false,
    set_up boolean not null default false,
    ship_from jsonb,
    updated_at timestamptz not null default now()
);

create table public.ebay_offers (
    offer_id text primary key,
    user_id uuid not null references auth.users (id) on delete cascade,
    knife_id uuid not null references public.knives (id) on delete cascade,
    listing_id text,
    created_at timestamptz not null default now()
);

-- A member's forced refusal of every eBay path: 503 "not_configured" or 409 "not_connected".
create table public.ebay_dev_switches (
    user_id uuid primary key references auth.users (id) on delete cascade,
    mode text not null check (mode in ('not_configured', 'not_connected'))
);

create table public.ebay_request_log (
    id bigserial primary key,
    path text not null,
    bearer boolean not null,
    at timestamptz not null default clock_timestamp()
);

alter table public.ebay_connections enable row level security;
alter table public.ebay_offers enable row level security;
alter table public.ebay_dev_switches enable row level security;
alter table public.ebay_request_log enable row level security;
