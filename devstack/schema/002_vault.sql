-- SPDX-License-Identifier: GPL-3.0-or-later
-- Members' profiles and the collection: items, photos, labels, sub-vaults, daily carry, rates.

-- Only the service (the web API and staff tools) gets rights on what later files create. A member or
-- a signed-out caller gets each table, column and function through a grant of its own, beside it,
-- so that a column grant or a `revoke ... from public` means what it says; devstack's hostile test
-- lists every such grant against the expected ones.
grant usage on schema public to anon, authenticated, service_role;
alter default privileges in schema public grant select, insert, update, delete on tables to service_role;
alter default privileges in schema public grant usage, select on sequences to service_role;
alter default privileges revoke execute on functions from public;
alter default privileges in schema public grant execute on functions to service_role;

create function public.set_updated_at() returns trigger
language plpgsql as $$
begin
    new.updated_at := now();
    return new;
end
$$;

create table public.profiles (
    id uuid primary key references auth.users (id) on delete cascade,
    display_name text,
    handle text unique,
    avatar_url text,
    avatar_source text not null default 'gravatar' check (avatar_source in ('gravatar', 'upload')),
    email_hash text,
    role text not null default 'user' check (role in ('user', 'admin', 'banned')),
    notif_email boolean not null default true,
    terms_accepted_at timestamptz,
    terms_version text,
    default_currency text,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);
create trigger profiles_updated_at before update on public.profiles
    for each row execute function public.set_updated_at();

-- Staff test used by the admin rules; security definer so that it can read every profile.
create function public.is_admin() returns boolean
language sql stable security definer set search_path = public as $$
    select exists (select 1 from public.profiles where id = auth.uid() and role = 'admin')
$$;
grant execute on function public.is_admin() to authenticated;

-- Members may not promote themselves: role changes are the service's alone.
create function public.profiles_guard_role() returns trigger
language plpgsql as $$
begin
    if new.role is distinct from old.role and coalesce(auth.role(), '') <> 'service_role' then
        raise exception 'role can only be changed by staff tools' using errcode = '42501';
    end if;
    return new;
end
$$;
create trigger profiles_guard_role before update on public.profiles
    for each row execute function public.profiles_guard_role();

create function auth.handle_new_user() returns trigger
language plpgsql security definer set search_path = public as $$
begin
    insert into public.profiles (id, display_name, email_hash)
    values (new.id,
            coalesce(new.raw_user_meta_data ->> 'display_name', split_part(coalesce(new.email, ''), '@', 1)),
            case when new.email is null then null
                 else encode(digest(lower(trim(new.email)), 'sha256'), 'hex') end);
    return new;
end
$$;
create trigger on_auth_user_created after insert on auth.users
    for each row execute function auth.handle_new_user();

create table public.sub_vaults (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    name text not null,
    position integer,
    created_at timestamptz not null default now()
);

create table public.knives (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    sub_vault_id uuid references public.sub_vaults (id) on delete set null,
    category text not null default 'knife',
    brand text not null default '',
    model text not null default '',
    blade_steel text not null default '',
    variant text,
    serial_number text,
    year_of_make integer check (year_of_make between 1000 and 3000),
    blade_shape text,
    blade_length_mm numeric,
    blade_thickness_mm numeric,
    blade_grind text,
    handle_material text,
    handle_length_mm numeric,
    weight_g numeric,
    blade_finish text,
    blade_color text,
    scale_color text,
    damascus_pattern text,
    pocket_clip text,
    clip_material text,
    backspacer_material text,
    pivot_collar_material text,
    inlay_material text,
    lock_type text,
    opener text[],
    bearings text,
    condition text,
    has_box boolean not null default false,
    box_condition text,
    quantity integer not null default 1 check (quantity >= 1),
    purchase_price numeric,
    shipping_cost numeric,
    tax_paid numeric,
    msrp numeric,
    purchase_currency text not null default 'USD',
    acquired_date date,
    acquired_from text,
    inventory_no integer,
    label_code text unique,
    reference_number text,
    receipt_url text,
    source_url text,
    sold_at timestamptz,
    sold_price numeric,
    sold_currency text,
    sold_to text,
    sold_via text,
    sold_fees numeric,
    sold_shipping numeric,
    sold_notes text,
    for_sale_at timestamptz,
    ask_price numeric,
    ask_currency text,
    ask_kind text,
    ask_note text,
    provenance_item_id uuid,
    best_in_show_week text,
    value_source text,
    current_value numeric,
    current_value_low numeric,
    current_value_high numeric,
    value_sample_size integer,
    value_updated_at timestamptz,
    value_edited_at timestamptz,
    retail_price numeric,
    notes text,
    rating_price integer check (rating_price between 0 and 5),
    rating_value integer check (rating_value between 0 and 5),
    rating_quality integer check (rating_quality between 0 and 5),
    ratings_public boolean not null default false,
    tags text[] not null default '{}',
    is_favorite boolean not null default false,
    is_archived boolean not null default false,
    deleted_at timestamptz,
    exclude_from_leaderboard boolean not null default false,
    showcase_hidden boolean,
    public_note text,
    cover_image_url text,
    cover_image_shareable boolean not null default false,
    enriched_at timestamptz,
    specs jsonb not null default '{}'::jsonb,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);
create index knives_user_idx on public.knives (user_id);
create unique index knives_inventory_idx on public.knives (user_id, inventory_no);

-- Server-set columns: creation time, inventory number and printed label code.
create function public.knives_before_insert() returns trigger
language plpgsql as $$
declare
    alphabet constant text := '0123456789abcdefghjkmnpqrstvwxyz';
    code text;
begin
    new.created_at := now();
    new.updated_at := now();
    select coalesce(max(inventory_no), 0) + 1 into new.inventory_no
        from public.knives where user_id = new.user_id;
    loop
        code := '';
        for i in 1..6 loop
            code := code || substr(alphabet, 1 + floor(random() * length(alphabet))::int, 1);
        end loop;
        exit when not exists (select 1 from public.knives where label_code = code);
    end loop;
    new.label_code := code;
    return new;
end
$$;
create trigger knives_before_insert before insert on public.knives
    for each row execute function public.knives_before_insert();

create function public.knives_before_update() returns trigger
language plpgsql as $$
begin
    new.id := old.id;
    new.user_id := old.user_id;
    new.created_at := old.created_at;
    new.inventory_no := old.inventory_no;
    new.label_code := old.label_code;
    new.updated_at := now();
    return new;
end
$$;
create trigger knives_before_update before update on public.knives
    for each row execute function public.knives_before_update();

create table public.knife_photos (
    id uuid primary key default gen_random_uuid(),
    knife_id uuid not null references public.knives (id) on delete cascade,
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    storage_path text not null,
    is_hero boolean default false,
    sort_order integer default 0,
    created_at timestamptz not null default now()
);
create index knife_photos_knife_idx on public.knife_photos (knife_id);

create table public.labels (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    name text not null,
    color text not null default 'slate',
    created_at timestamptz not null default now()
);
-- A member's label names are unique whatever their letter case.
create unique index labels_user_name_key on public.labels (user_id, lower(name));

create table public.knife_labels (
    knife_id uuid not null references public.knives (id) on delete cascade,
    label_id uuid not null references public.labels (id) on delete cascade,
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    created_at timestamptz not null default now(),
    primary key (knife_id, label_id)
);

create table public.daily_carry (
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    carry_date date not null,
    item_ids text[] not null default '{}',
    categories text[] not null default '{}',
    excluded_label_ids text[] not null default '{}',
    is_public boolean not null default false,
    caption text,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    primary key (user_id, carry_date)
);
create trigger daily_carry_updated_at before update on public.daily_carry
    for each row execute function public.set_updated_at();

create table public.fx_rates (
    currency text primary key,
    per_usd numeric not null check (per_usd > 0),
    updated_at timestamptz not null default now()
);

create table public.knife_shares (
    token text primary key,
    knife_id uuid not null unique references public.knives (id) on delete cascade,
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    created_at timestamptz not null default now()
);

create table public.wishlists (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    name text not null,
    position integer not null default 0,
    visibility text not null default 'private' check (visibility in ('private', 'link', 'public')),
    share_token text unique,
    created_at timestamptz not null default now()
);

create table public.wishlist_items (
    id uuid primary key default gen_random_uuid(),
    list_id uuid not null references public.wishlists (id) on delete cascade,
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    category text not null default 'knife',
    brand text,
    model text,
    variant text,
    blade_steel text,
    blade_shape text,
    blade_length_mm numeric,
    blade_thickness_mm numeric,
    blade_grind text,
    blade_finish text,
    blade_color text,
    handle_material text,
    scale_color text,
    damascus_pattern text,
    pocket_clip text,
    lock_type text,
    opener text[],
    bearings text,
    weight_g numeric,
    source_url text,
    retail_price numeric,
    target_price numeric,
    alerts_enabled boolean not null default false,
    last_market_price numeric,
    last_price_checked_at timestamptz,
    cover_image_url text,
    notes text,
    specs jsonb not null default '{}'::jsonb,
    position integer not null default 0,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);
create trigger wishlist_items_updated_at before update on public.wishlist_items
    for each row execute function public.set_updated_at();

-- The web API's record that a member has used the app on a platform.
create table public.app_presence (
    user_id uuid not null references auth.users (id) on delete cascade,
    platform text not null,
    first_seen_at timestamptz not null default now(),
    last_seen_at timestamptz not null default now(),
    visits integer not null default 0,
    primary key (user_id, platform)
);

-- Owner-only rules on every member table, for each of select, insert, update and delete.
do $$
declare
    t text;
begin
    foreach t in array array['sub_vaults', 'knives', 'knife_photos', 'labels', 'knife_labels',
                             'daily_carry', 'knife_shares', 'wishlists', 'wishlist_items', 'app_presence']
    loop
        execute format('alter table public.%I enable row level security', t);
        execute format('create policy %I on public.%I for select to authenticated using (user_id = auth.uid())',
                       t || '_select_own', t);
        execute format('create policy %I on public.%I for insert to authenticated with check (user_id = auth.uid())',
                       t || '_insert_own', t);
        execute format('create policy %I on public.%I for update to authenticated using (user_id = auth.uid()) '
                       'with check (user_id = auth.uid())', t || '_update_own', t);
        execute format('create policy %I on public.%I for delete to authenticated using (user_id = auth.uid())',
                       t || '_delete_own', t);
    end loop;
end
$$;

-- Links may only join a member's own item to the member's own label, photos only their own items.
create policy knife_labels_same_owner on public.knife_labels as restrictive for insert to authenticated
    with check (exists (select 1 from public.knives k where k.id = knife_id and k.user_id = auth.uid())
                and exists (select 1 from public.labels l where l.id = label_id and l.user_id = auth.uid()));
create policy knife_photos_same_owner on public.knife_photos as restrictive for insert to authenticated
    with check (exists (select 1 from public.knives k where k.id = knife_id and k.user_id = auth.uid()));
create policy knives_sub_vault_owner on public.knives as restrictive for all to authenticated
    using (true)
    with check (sub_vault_id is null
                or exists (select 1 from public.sub_vaults s where s.id = sub_vault_id and s.user_id = auth.uid()));
create policy wishlist_items_list_owner on public.wishlist_items as restrictive for all to authenticated
    using (true)
    with check (exists (select 1 from public.wishlists w where w.id = list_id and w.user_id = auth.uid()));

alter table public.profiles enable row level security;
create policy profiles_select_own on public.profiles for select to authenticated
    using (id = auth.uid() or public.is_admin());
create policy profiles_update_own on public.profiles for update to authenticated
    using (id = auth.uid()) with check (id = auth.uid());
create policy profiles_update_staff on public.profiles for update to authenticated
    using (public.is_admin()) with check (public.is_admin());

alter table public.fx_rates enable row level security;
create policy fx_rates_read on public.fx_rates for select to anon, authenticated using (true);
create policy fx_rates_staff on public.fx_rates for all to authenticated
    using (public.is_admin()) with check (public.is_admin());

grant select, insert, update, delete on all tables in schema public to authenticated, service_role;
revoke insert, delete on public.profiles from authenticated;
grant select on public.fx_rates to anon;

-- The member's collection totals; security_invoker so that the owner-only rules of knives apply.
create view public.portfolio_summary with (security_invoker = true) as
select
    k.user_id,
    count(*) filter (where not k.is_archived and k.sold_at is null)::integer as active_count,
    count(*) filter (where not k.is_archived and k.sold_at is null and k.is_favorite)::integer as favorite_count,
    coalesce(sum(coalesce(k.purchase_price, 0) + coalesce(k.shipping_cost, 0) + coalesce(k.tax_paid, 0))
        filter (where not k.is_archived and k.sold_at is null), 0)::float8 as total_acquired,
    coalesce(sum(k.current_value * k.quantity) filter (where not k.is_archived and k.sold_at is null), 0)::float8
        as total_value,
    coalesce(sum(k.current_value * k.quantity
                 - (coalesce(k.purchase_price, 0) + coalesce(k.shipping_cost, 0) + coalesce(k.tax_paid, 0)))
        filter (where not k.is_archived and k.sold_at is null and k.current_value is not null), 0)::float8
        as unrealized_delta,
    count(*) filter (where not k.is_archived and k.sold_at is not null)::integer as sold_count,
    coalesce(sum(k.sold_price - coalesce(k.sold_fees, 0) - coalesce(k.sold_shipping, 0))
        filter (where not k.is_archived and k.sold_at is not null and k.sold_price is not null), 0)::float8
        as total_realized,
    coalesce(sum(k.sold_price - coalesce(k.sold_fees, 0) - coalesce(k.sold_shipping, 0)
                 - (coalesce(k.purchase_price, 0) + coalesce(k.shipping_cost, 0) + coalesce(k.tax_paid, 0)))
        filter (where not k.is_archived and k.sold_at is not null and k.sold_price is not null
                and k.purchase_price is not null), 0)::float8 as realized_delta
from public.knives k
group by k.user_id;
grant select on public.portfolio_summary to authenticated, service_role;

insert into public.fx_rates (currency, per_usd) values
    ('USD', 1), ('EUR', 0.92), ('GBP', 0.79), ('JPY', 151.2), ('CAD', 1.36), ('AUD', 1.52),
    ('CHF', 0.88), ('SEK', 10.45), ('KRW', 1352), ('HUF', 358.4), ('ISK', 138.1), ('IDR', 15710);
