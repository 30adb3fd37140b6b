-- SPDX-License-Identifier: GPL-3.0-or-later
-- The knife-show directory (any member adds a show; staff edit and remove it through the web API),
-- and exhibitors' booth listings (new ones wait for review; staff approve them with SQL). What
-- members send to support lands in support_requests (042), which the staff console reads.

create table public.shows (
    id uuid primary key default gen_random_uuid(),
    name text not null check (char_length(btrim(name)) between 1 and 200),
    location text,
    start_date date not null,
    end_date date,
    url text,
    created_by uuid references auth.users (id) on delete set null,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    -- A removed show leaves the directory; its listings and reports stay.
    removed_at timestamptz,
    check (end_date is null or end_date >= start_date)
);
create index shows_start_idx on public.shows (start_date);

create function public.shows_guard() returns trigger
language plpgsql set search_path = public as $$
begin
    if coalesce(auth.role(), '') in ('service_role', '') then
        return new;
    end if;
    new.created_by := auth.uid();
    new.removed_at := null;
    return new;
end;
$$;
create trigger shows_guard before insert on public.shows
    for each row execute function public.shows_guard();

alter table public.shows enable row level security;
create policy shows_read on public.shows for select to authenticated using (removed_at is null);
create policy shows_insert on public.shows for insert to authenticated with check (created_by = auth.uid());
grant select, insert on public.shows to authenticated;
grant all on public.shows to service_role;

create table public.exhibitor_listings (
    id uuid primary key default gen_random_uuid(),
    show_id uuid not null references public.shows (id) on delete cascade,
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    booth_number text,
    display_name text not null default 'Exhibitor',
    blurb text check (char_length(blurb) <= 2000),
    link_url text,
    status text not null default 'pending',
    flag_count integer not null default 0,
    flagged_at timestamptz,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);
create index exhibitor_listings_show_idx on public.exhibitor_listings (show_id, status);

-- The owner is the caller and the status the server's, whatever the member sends.
create function public.exhibitor_listings_guard() returns trigger
language plpgsql set search_path = public as $$
begin
    if coalesce(auth.role(), '') in ('service_role', '') then
        return new;
    end if;
    if tg_op = 'INSERT' then
        new.user_id := auth.uid();
        new.status := 'pending';
        new.flag_count := 0;
        new.flagged_at := null;
    else
        new.id := old.id;
        new.user_id := old.user_id;
        new.show_id := old.show_id;
        new.status := old.status;
        new.flag_count := old.flag_count;
        new.flagged_at := old.flagged_at;
        new.updated_at := now();
    end if;
    return new;
end;
$$;
create trigger exhibitor_listings_guard before insert or update on public.exhibitor_listings
    for each row execute function public.exhibitor_listings_guard();

alter table public.exhibitor_listings enable row level security;
create policy exhibitor_listings_read on public.exhibitor_listings for select to authenticated
    using (status = 'approved' or user_id = auth.uid());
create policy exhibitor_listings_own_insert on public.exhibitor_listings for insert to authenticated
    with check (user_id = auth.uid());
create policy exhibitor_listings_own_update on public.exhibitor_listings for update to authenticated
    using (user_id = auth.uid()) with check (user_id = auth.uid());
create policy exhibitor_listings_own_delete on public.exhibitor_listings for delete to authenticated
    using (user_id = auth.uid());
grant select, insert, update, delete on public.exhibitor_listings to authenticated;
grant all on public.exhibitor_listings to service_role;

