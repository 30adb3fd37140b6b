-- SPDX-License-Identifier: GPL-3.0-or-later
-- The market: sold prices that the service gathers, the value views over them (per brand, per model
-- and per catalogue entry), the store drops it detects, the stores it watches, and each member's
-- watched product pages and followed brands. Members read; only the service and the web API write.

create table public.market_sales (
    id uuid primary key default gen_random_uuid(),
    brand text not null,
    model text not null,
    price numeric not null check (price > 0),
    sold_at timestamptz not null default now()
);
create index market_sales_brand_model_idx on public.market_sales (brand, model);
alter table public.market_sales enable row level security;
create policy market_sales_read on public.market_sales for select to authenticated using (true);
grant select on public.market_sales to authenticated;
grant all on public.market_sales to service_role;

-- The catalogue entries the finder searches, with their list prices.
create table public.market_catalog (
    id uuid primary key default gen_random_uuid(),
    brand text not null,
    model text not null,
    variant text,
    blade_steel text,
    lock_type text,
    blade_length_mm numeric,
    weight_g numeric,
    msrp_usd numeric
);
alter table public.market_catalog enable row level security;
create policy market_catalog_read on public.market_catalog for select to authenticated using (true);
grant select on public.market_catalog to authenticated;
grant all on public.market_catalog to service_role;

create view public.market_model_value with (security_invoker = true) as
select brand, model,
       count(*)::integer as sale_count,
       percentile_cont(0.5) within group (order by price::float8) as median_price,
       percentile_cont(0.25) within group (order by price::float8) as p25,
       percentile_cont(0.75) within group (order by price::float8) as p75,
       min(price)::float8 as min_price,
       max(price)::float8 as max_price,
       stddev_samp(price::float8) as price_stddev
from public.market_sales
group by brand, model;
grant select on public.market_model_value to authenticated, service_role;

create view public.market_brand_value with (security_invoker = true) as
select brand,
       count(*)::integer as sale_count,
       count(distinct model)::integer as model_count,
       percentile_cont(0.5) within group (order by price::float8) as median_price,
       min(price)::float8 as min_price,
       max(price)::float8 as max_price,
       stddev_samp(price::float8) as price_stddev
from public.market_sales
group by brand;
grant select on public.market_brand_value to authenticated, service_role;

create view public.catalog_value with (security_invoker = true) as
select c.brand, c.model, c.variant, c.blade_steel, c.lock_type,
       c.blade_length_mm::float8 as blade_length_mm,
       c.weight_g::float8 as weight_g,
       c.msrp_usd::float8 as msrp_usd,
       coalesce(v.sale_count, 0) as sale_count,
       v.median_price,
       case when c.msrp_usd > 0 and v.median_price is not null then v.median_price / c.msrp_usd::float8 end
           as retention
from public.market_catalog c
left join public.market_model_value v on lower(v.brand) = lower(c.brand) and lower(v.model) = lower(c.model);
grant select on public.catalog_value to authenticated, service_role;

-- The finder's choice lists: each distinct value once, in order, as {"v": value}.
create function public.catalog_facets() returns jsonb
language sql stable security invoker set search_path = public as $$
    select jsonb_build_object(
        'brands', coalesce((select jsonb_agg(jsonb_build_object('v', b) order by b)
                            from (select distinct brand as b from public.market_catalog) s), '[]'::jsonb),
        'steels', coalesce((select jsonb_agg(jsonb_build_object('v', b) order by b)
                            from (select distinct blade_steel as b from public.market_catalog
                                  where blade_steel is not null) s), '[]'::jsonb),
        'locks', coalesce((select jsonb_agg(jsonb_build_object('v', b) order by b)
                           from (select distinct lock_type as b from public.market_catalog
                                 where lock_type is not null) s), '[]'::jsonb))
$$;
revoke execute on function public.catalog_facets() from public, anon;
grant execute on function public.catalog_facets() to authenticated, service_role;

create table public.watched_stores (
    id uuid primary key default gen_random_uuid(),
    brand_label text,
    url text
);
alter table public.watched_stores enable row level security;
create policy watched_stores_read on public.watched_stores for select to authenticated using (true);
grant select on public.watched_stores to authenticated;
grant all on public.watched_stores to service_role;

create table public.drop_events (
    id uuid primary key default gen_random_uuid(),
    store_id uuid references public.watched_stores (id) on delete set null,
    kind text not null default 'new',
    product_id text,
    title text,
    brand text,
    price numeric,
    url text,
    image text,
    created_at timestamptz not null default now()
);
create index drop_events_created_idx on public.drop_events (created_at desc);
alter table public.drop_events enable row level security;
create policy drop_events_read on public.drop_events for select to authenticated using (true);
grant select on public.drop_events to authenticated;
grant all on public.drop_events to service_role;

-- A member's watched product pages: written through "/api/products/follow" only.
create table public.product_follows (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    url text not null,
    platform text,
    label text,
    last_available boolean,
    news_optin boolean not null default false,
    checks_per_day integer not null default 3 check (checks_per_day in (1, 3, 6)),
    active boolean not null default true,
    expires_at timestamptz,
    created_at timestamptz not null default now()
);
create index product_follows_user_idx on public.product_follows (user_id, created_at desc);
alter table public.product_follows enable row level security;
create policy product_follows_own_read on public.product_follows for select to authenticated
    using (user_id = auth.uid());
grant select on public.product_follows to authenticated;
grant all on public.product_follows to service_role;

-- A member's followed brands, one per brand key: written through "/api/brands/follow" only.
create table public.brand_follows (
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    brand text not null check (length(brand) between 1 and 100),
    created_at timestamptz not null default now()
);
create unique index brand_follows_key_idx on public.brand_follows (user_id, lower(btrim(brand)));
alter table public.brand_follows enable row level security;
create policy brand_follows_own_read on public.brand_follows for select to authenticated
    using (user_id = auth.uid());
grant select on public.brand_follows to authenticated;
grant all on public.brand_follows to service_role;

-- A few brands, models, catalogue entries, stores and drops for the local app.
insert into public.market_sales (brand, model, price, sold_at)
select s.brand, s.model, s.base * (1 + s.spread * ((g % 7) - 3) / 3.0), now() - make_interval(days => g)
from (values
    ('Spyderco', 'Para 3', 150, 0.10, 14),
    ('Spyderco', 'Paramilitary 2', 170, 0.12, 18),
    ('Spyderco', 'Delica 4', 95, 0.08, 10),
    ('Benchmade', 'Bugout', 140, 0.15, 16),
    ('Benchmade', 'Mini Bugout', 120, 0.14, 9),
    ('Civivi', 'Elementum', 45, 0.30, 12),
    ('Civivi', 'Praxis', 50, 0.45, 6),
    ('Chris Reeve', 'Sebenza 31', 420, 0.07, 8),
    ('Acme', '100% Titanium', 80, 0.50, 3)
) as s(brand, model, base, spread, n)
cross join lateral generate_series(1, s.n) as g;

insert into public.market_catalog (brand, model, variant, blade_steel, lock_type, blade_length_mm, weight_g, msrp_usd)
values
    ('Spyderco', 'Para 3', 'C223GP', 'CPM S45VN', 'Compression Lock', 75.2, 96.4, 189),
    ('Spyderco', 'Paramilitary 2', 'C81GP', 'CPM S45VN', 'Compression Lock', 87.6, 110.6, 214),
    ('Spyderco', 'Delica 4', null, 'VG-10', 'Back Lock', 74.0, 68.0, 125),
    ('Benchmade', 'Bugout', '535', 'CPM S30V', 'AXIS Lock', 82.0, 52.4, 170),
    ('Benchmade', 'Mini Bugout', '533', 'CPM S30V', 'AXIS Lock', 71.9, 42.5, 155),
    ('Civivi', 'Elementum', 'C907', 'D2', 'Liner Lock', 74.9, 86.0, 60),
    ('Civivi', 'Praxis', null, '9Cr18MoV', 'Liner Lock', 95.0, 141.0, 52),
    ('Chris Reeve', 'Sebenza 31', 'Large', 'CPM MagnaCut', 'Frame Lock', 92.0, 91.0, 475),
    ('Kershaw', 'Leek', '1660', '14C28N', 'Frame Lock', 76.0, 85.0, 90);

insert into public.watched_stores (id, brand_label, url) values
    ('a1000000-0000-4000-8000-000000000001', 'Blade HQ', 'https://www.bladehq.example'),
    ('a1000000-0000-4000-8000-000000000002', 'Knife Center', 'https://www.knifecenter.example'),
    ('a1000000-0000-4000-8000-000000000003', null, 'https://shop.example');

insert into public.drop_events (store_id, kind, product_id, title, brand, price, url, image, created_at) values
    ('a1000000-0000-4000-8000-000000000001', 'new', 'p-101', 'Para 3 Sprint Run — Maxamet', 'Spyderco', 249.5,
     'https://www.bladehq.example/item/para-3-maxamet', null, now() - interval '5 minutes'),
    ('a1000000-0000-4000-8000-000000000002', 'restock', 'p-102', 'Bugout 535 Grivory Blue', null, 170,
     'https://www.knifecenter.example/bugout-535', null, now() - interval '3 hours'),
    ('a1000000-0000-4000-8000-000000000001', 'price_drop', 'p-103', 'Elementum Damascus', 'Civivi', 129.5,
     'https://www.bladehq.example/item/elementum-damascus', null, now() - interval '2 days'),
    ('a1000000-0000-4000-8000-000000000003', 'sale', 'p-104', null, null, null,
     'javascript:alert(1)', null, now() - interval '40 days');
