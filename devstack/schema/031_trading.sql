-- SPDX-License-Identifier: GPL-3.0-or-later
-- The trading board: wants (ISO posts), the discussion threads, unique views, board suspensions and
-- their appeals. The board's answers are composed here and read through the web API.

create table public.case_wants (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    title text not null check (char_length(btrim(title)) between 1 and 160),
    brand text check (char_length(brand) <= 160),
    model text check (char_length(model) <= 160),
    category text check (char_length(category) <= 64),
    budget numeric,
    currency text check (currency ~ '^[A-Z]{3}$'),
    body text check (char_length(body) <= 4000),
    created_at timestamptz not null default now()
);
alter table public.case_wants enable row level security;
create policy case_wants_read on public.case_wants for select to authenticated using (true);
create policy case_wants_own_delete on public.case_wants for delete to authenticated using (user_id = auth.uid());
grant select, insert, delete on public.case_wants to authenticated;
grant all on public.case_wants to service_role;

-- One thread per entry: a listing's by its item, a want's by the want (gone with it).
create table public.case_comments (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    knife_id uuid references public.knives (id) on delete cascade,
    want_id uuid references public.case_wants (id) on delete cascade,
    body text not null check (char_length(btrim(body)) between 1 and 4000),
    created_at timestamptz not null default now(),
    check ((knife_id is null) <> (want_id is null))
);
create index case_comments_knife_idx on public.case_comments (knife_id, created_at);
create index case_comments_want_idx on public.case_comments (want_id, created_at);
alter table public.case_comments enable row level security;
create policy case_comments_read on public.case_comments for select to authenticated using (true);
grant select, insert on public.case_comments to authenticated;
grant all on public.case_comments to service_role;

-- Unique signed-in viewers per entry; written only by the service, never for one's own entry.
create table public.case_views (
    entry_type text not null check (entry_type in ('listing', 'iso')),
    entry_id uuid not null,
    viewer_id uuid not null references auth.users (id) on delete cascade,
    created_at timestamptz not null default now(),
    primary key (entry_type, entry_id, viewer_id)
);
alter table public.case_views enable row level security;
grant all on public.case_views to service_role;

-- Board suspensions; each member reads only their own.
create table public.trading_bans (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null references auth.users (id) on delete cascade,
    reason text,
    status text not null default 'active' check (status in ('active', 'lifted')),
    created_at timestamptz not null default now()
);
create unique index trading_bans_one_active on public.trading_bans (user_id) where status = 'active';
alter table public.trading_bans enable row level security;
create policy trading_bans_own on public.trading_bans for select to authenticated using (user_id = auth.uid());
grant select on public.trading_bans to authenticated;
grant all on public.trading_bans to service_role;

-- Whether the caller may not write: a banned account writes nothing but its messages to staff, and
-- a board suspension (`p_board`) also stops its board posts. The web API asks before each write and
-- the board's row rules ask again, so the table interface is held too. Of the caller only, so that
-- nobody learns another member's standing.
create function public.caller_barred(p_board boolean) returns boolean
language sql stable security definer set search_path = public as $$
    select exists (select 1 from public.profiles p where p.id = auth.uid() and p.role = 'banned')
        or (p_board and exists (select 1 from public.trading_bans b
                                where b.user_id = auth.uid() and b.status = 'active'))
$$;
grant execute on function public.caller_barred(boolean) to authenticated;
create policy case_wants_own_insert on public.case_wants for insert to authenticated
    with check (user_id = auth.uid() and not public.caller_barred(true));

-- The staff queue's appeals name the suspension they answer; the member reads them as
-- trading_ban_appeals, with the queue's own row rules.
alter table public.trading_appeals add column ban_id uuid references public.trading_bans (id) on delete cascade;
create view public.trading_ban_appeals with (security_invoker = true) as
    select id, ban_id, user_id, status, message, created_at from public.trading_appeals;
grant select on public.trading_ban_appeals to authenticated, service_role;

-- An overturned appeal lifts its suspension.
create function public.trading_appeal_overturned() returns trigger
language plpgsql security definer set search_path = public as $$
begin
    if new.status = 'overturned' and old.status is distinct from 'overturned' and new.ban_id is not null then
        update public.trading_bans set status = 'lifted' where id = new.ban_id;
    end if;
    return new;
end
$$;
create trigger trading_appeals_overturned after update on public.trading_appeals
    for each row execute function public.trading_appeal_overturned();

-- Files an appeal against the caller's active suspension only, one pending at a time.
create function public.submit_ban_appeal(p_message text) returns void
language plpgsql security definer set search_path = public as $$
declare
    v_ban uuid;
begin
    if auth.uid() is null then
        raise exception 'Sign in to appeal' using errcode = '42501';
    end if;
    if char_length(btrim(coalesce(p_message, ''))) = 0 or char_length(p_message) > 5000 then
        raise exception 'An appeal needs a message of at most 5000 characters' using errcode = '22023';
    end if;
    select id into v_ban from public.trading_bans where user_id = auth.uid() and status = 'active';
    if v_ban is null then
        raise exception 'No active suspension to appeal' using errcode = 'P0002';
    end if;
    if exists (select 1 from public.trading_appeals where ban_id = v_ban and status = 'pending') then
        raise exception 'An appeal is already waiting for review' using errcode = '23505';
    end if;
    insert into public.trading_appeals (user_id, ban_id, message) values (auth.uid(), v_ban, btrim(p_message));
end
$$;
revoke all on function public.submit_ban_appeal(text) from public;
grant execute on function public.submit_ban_appeal(text) to authenticated, service_role;

-- The text matches the query as a plain substring, ignoring case.
create function public.case_matches(p_text text, p_query text) returns boolean
language sql immutable as $$
    select coalesce(p_query, '') = '' or position(lower(p_query) in lower(coalesce(p_text, ''))) > 0
$$;

-- One board answer, {"items", "wants"}: the listed items of every member with their owner's public
-- fields, and the wants; narrowed by the query, category, kind and entry id, sorted newest first or
-- by views.
create function public.case_board(p_sort text, p_q text, p_category text, p_kind text, p_id text)
returns jsonb
language sql stable security definer set search_path = public as $$
    with listings as (
        select k.id, k.user_id, k.for_sale_at, k.created_at,
               (select count(*) from public.case_views v where v.entry_type = 'listing' and v.entry_id = k.id)
                   as views,
               jsonb_build_object(
                   'knife_id', k.id, 'seller_id', k.user_id, 'handle', p.handle,
                   'display_name', p.display_name, 'brand', k.brand, 'model', k.model, 'variant', k.variant,
                   'category', k.category, 'ask_kind', k.ask_kind, 'ask_price', k.ask_price::float8,
                   'ask_currency', k.ask_currency, 'ask_note', k.ask_note,
                   'cover_image_url', k.cover_image_url, 'share_token', s.token,
                   'for_sale_at', k.for_sale_at, 'created_at', k.created_at,
                   'comment_count', (select count(*) from public.case_comments c where c.knife_id = k.id),
                   'seller_is_public', p.is_public, 'email_hash', p.email_hash,
                   'avatar_source', p.avatar_source, 'avatar_url', p.avatar_url) as entry
        from public.knives k
        join public.profiles p on p.id = k.user_id
        left join public.knife_shares s on s.knife_id = k.id
        where k.for_sale_at is not null and k.deleted_at is null and not k.is_archived and k.sold_at is null
          and (p_kind is null or (p_kind <> 'iso' and k.ask_kind = p_kind))
          and (p_category is null or k.category = p_category)
          and public.case_matches(coalesce(k.brand, '') || ' ' || coalesce(k.model, ''), p_q)
          and (p_id is null or k.id::text = p_id)
        limit 500
    ), wants as (
        select w.id, w.created_at,
               (select count(*) from public.case_views v where v.entry_type = 'iso' and v.entry_id = w.id) as views,
               jsonb_build_object(
                   'id', w.id, 'user_id', w.user_id, 'handle', p.handle, 'display_name', p.display_name,
                   'title', w.title, 'brand', w.brand, 'model', w.model, 'category', w.category,
                   'budget', w.budget::float8, 'currency', w.currency, 'body', w.body,
                   'created_at', w.created_at,
                   'comment_count', (select count(*) from public.case_comments c where c.want_id = w.id),
                   'seller_is_public', p.is_public, 'email_hash', p.email_hash,
                   'avatar_source', p.avatar_source, 'avatar_url', p.avatar_url) as entry
        from public.case_wants w
        join public.profiles p on p.id = w.user_id
        where (p_kind is null or p_kind = 'iso')
          and (p_category is null or w.category = p_category)
          and public.case_matches(w.title || ' ' || coalesce(w.brand, '') || ' ' || coalesce(w.model, ''), p_q)
          and (p_id is null or w.id::text = p_id)
        limit 500
    )
    select jsonb_build_object(
        'items', coalesce((select jsonb_agg(l.entry || jsonb_build_object('view_count', l.views)
                                            order by case when p_sort = 'views' then l.views end desc nulls last,
                                                     coalesce(l.for_sale_at, l.created_at) desc)
                           from listings l), '[]'::jsonb),
        'wants', coalesce((select jsonb_agg(w.entry || jsonb_build_object('view_count', w.views)
                                            order by case when p_sort = 'views' then w.views end desc nulls last,
                                                     w.created_at desc)
                           from wants w), '[]'::jsonb))
$$;
revoke all on function public.case_board(text, text, text, text, text) from public;
grant execute on function public.case_board(text, text, text, text, text) to service_role;

-- One thread in the order it was written, with each author's public fields; staff are protected
-- from reports.
create function public.case_thread(p_knife uuid, p_want uuid) returns jsonb
language sql stable security definer set search_path = public as $$
    select coalesce(jsonb_agg(jsonb_build_object(
               'id', c.id, 'user_id', c.user_id, 'body', c.body, 'created_at', c.created_at,
               'author_name', p.display_name, 'author_handle', p.handle,
               'author_email_hash', p.email_hash, 'author_avatar_source', p.avatar_source,
               'author_avatar_url', p.avatar_url, 'author_protected', p.role = 'admin')
               order by c.created_at, c.id), '[]'::jsonb)
    from public.case_comments c
    join public.profiles p on p.id = c.user_id
    where (p_knife is not null and c.knife_id = p_knife) or (p_want is not null and c.want_id = p_want)
$$;
revoke all on function public.case_thread(uuid, uuid) from public;
grant execute on function public.case_thread(uuid, uuid) to service_role;

-- The member behind a board entry (a listed item's owner or a want's author), or null.
create function public.case_entry_member(p_knife uuid, p_want uuid) returns uuid
language sql stable security definer set search_path = public as $$
    select case when p_knife is not null then
                    (select k.user_id from public.knives k
                     where k.id = p_knife and k.for_sale_at is not null and k.deleted_at is null)
                else (select w.user_id from public.case_wants w where w.id = p_want) end
$$;
revoke all on function public.case_entry_member(uuid, uuid) from public;
grant execute on function public.case_entry_member(uuid, uuid) to authenticated, service_role;

-- A comment belongs to an entry on the board (a listed item or a want), by a member who may post.
create policy case_comments_own_insert on public.case_comments for insert to authenticated
    with check (user_id = auth.uid() and public.case_entry_member(knife_id, want_id) is not null
                and not public.caller_barred(true));
