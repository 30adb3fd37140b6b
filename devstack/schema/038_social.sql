-- SPDX-License-Identifier: GPL-3.0-or-later
-- Friendships between members, public profiles and showcases, and likes and comments on the
-- members' shared daily carries.

-- One friendship per pair of members, whoever asked.
create unique index friendships_pair_idx on public.friendships
    (least(requester_id, addressee_id), greatest(requester_id, addressee_id));
create policy friendships_party_delete on public.friendships for delete to authenticated
    using (auth.uid() in (requester_id, addressee_id));
grant delete on public.friendships to authenticated;

-- A request from the caller to another member: never to themselves, never a second row for a pair
-- (23505).
create function public.request_friendship(p_addressee uuid) returns uuid
language plpgsql security definer set search_path = public as $$
declare
    made uuid;
begin
    if auth.uid() is null then
        raise exception 'Sign in to add friends' using errcode = '42501';
    end if;
    if p_addressee = auth.uid() then
        raise exception 'You can''t add yourself as a friend.' using errcode = '22023';
    end if;
    if not exists (select 1 from public.profiles where id = p_addressee) then
        raise exception 'That member was not found.' using errcode = 'P0002';
    end if;
    insert into public.friendships (requester_id, addressee_id) values (auth.uid(), p_addressee)
        returning id into made;
    return made;
end
$$;
revoke all on function public.request_friendship(uuid) from public;
grant execute on function public.request_friendship(uuid) to service_role;

-- The addressee's answer to a pending request; false when the caller has no such request to answer.
create function public.answer_friendship(p_id uuid, p_accept boolean) returns boolean
language plpgsql security definer set search_path = public as $$
begin
    update public.friendships set status = case when p_accept then 'accepted' else 'declined' end
        where id = p_id and addressee_id = auth.uid() and status = 'pending';
    return found;
end
$$;
revoke all on function public.answer_friendship(uuid, boolean) from public;
grant execute on function public.answer_friendship(uuid, boolean) to service_role;

-- A member's profile by handle: a public member's for everyone, and a private member's for
-- themselves and their accepted friends, who reach it from their friends list. A private profile
-- still stays out of search and its showcase stays unshown.
create function public.public_profile(p_handle text) returns table (
    id uuid, handle text, display_name text, avatar_url text, bio text)
language sql stable security definer set search_path = public as $$
    select p.id, p.handle, p.display_name, p.avatar_url, p.bio
    from public.profiles p
    where p.handle is not null and p.handle = p_handle
      and (p.is_public
           or p.id = auth.uid()
           or exists (select 1 from public.friendships f
                      where f.status = 'accepted'
                        and ((f.requester_id = auth.uid() and f.addressee_id = p.id)
                             or (f.addressee_id = auth.uid() and f.requester_id = p.id))))
$$;
grant execute on function public.public_profile(text) to authenticated;

-- People search also browses: "*" lists the public members with a handle.
create or replace function public.search_public_profiles(p_q text) returns table (
    id uuid, display_name text, handle text, avatar_url text)
language sql stable security definer set search_path = public as $$
    select p.id, p.display_name, p.handle, p.avatar_url
    from public.profiles p
    where p.is_public
      and p.id is distinct from auth.uid()
      and length(btrim(coalesce(p_q, ''))) > 0
      and ((btrim(p_q) = '*' and p.handle is not null)
           or strpos(lower(coalesce(p.handle, '')), lower(btrim(p_q))) > 0
           or strpos(lower(coalesce(p.display_name, '')), lower(btrim(p_q))) > 0)
    order by p.handle nulls last, p.id
    limit 20
$$;

-- The showcase of a public member, or null when there is none to show: the favourites (or every
-- active item) the member has not hidden, and the items listed for sale or trade.
create function public.public_showcase(p_handle text) returns jsonb
language plpgsql stable security definer set search_path = public as $$
declare
    owner public.profiles;
begin
    select * into owner from public.profiles p
        where p.is_public and p.handle is not null and p.handle = p_handle;
    if not found or owner.public_showcase = 'none' then
        return null;
    end if;
    return jsonb_build_object(
        'label', 'FROM THE COLLECTION',
        'items', coalesce((
            select jsonb_agg(jsonb_build_object(
                       'id', k.id, 'brand', k.brand, 'model', k.model, 'category', k.category,
                       'cover_image_url', k.cover_image_url, 'share_token', s.token)
                   order by k.created_at desc, k.id)
            from public.knives k left join public.knife_shares s on s.knife_id = k.id
            where k.user_id = owner.id and k.deleted_at is null and not k.is_archived and k.sold_at is null
              and coalesce(k.showcase_hidden, false) = false
              and (owner.public_showcase = 'all' or k.is_favorite)), '[]'::jsonb),
        'for_sale', coalesce((
            select jsonb_agg(jsonb_build_object(
                       'id', k.id, 'brand', k.brand, 'model', k.model, 'category', k.category,
                       'cover_image_url', k.cover_image_url, 'share_token', s.token,
                       'ask_kind', k.ask_kind, 'ask_price', k.ask_price, 'ask_currency', k.ask_currency)
                   order by k.for_sale_at desc, k.id)
            from public.knives k left join public.knife_shares s on s.knife_id = k.id
            where k.user_id = owner.id and k.deleted_at is null and k.sold_at is null
              and k.for_sale_at is not null), '[]'::jsonb));
end
$$;
revoke all on function public.public_showcase(text) from public;
grant execute on function public.public_showcase(text) to service_role;

-- Whether a carry is one the members may see: public, of a public member with a handle.
create function public.carry_is_shared(p_owner uuid, p_date date) returns boolean
language sql stable security definer set search_path = public as $$
    select exists (select 1 from public.daily_carry c join public.profiles p on p.id = c.user_id
                   where c.user_id = p_owner and c.carry_date = p_date and c.is_public
                     and p.is_public and p.handle is not null)
$$;
grant execute on function public.carry_is_shared(uuid, date) to authenticated;

create table public.carry_likes (
    owner_id uuid not null,
    carry_date date not null,
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    created_at timestamptz not null default now(),
    primary key (owner_id, carry_date, user_id),
    foreign key (owner_id, carry_date) references public.daily_carry (user_id, carry_date) on delete cascade
);
alter table public.carry_likes enable row level security;
create policy carry_likes_read on public.carry_likes for select to authenticated
    using (public.carry_is_shared(owner_id, carry_date) or owner_id = auth.uid());
create policy carry_likes_insert_own on public.carry_likes for insert to authenticated
    with check (user_id = auth.uid() and public.carry_is_shared(owner_id, carry_date));
create policy carry_likes_delete_own on public.carry_likes for delete to authenticated
    using (user_id = auth.uid());
grant select, insert, delete on public.carry_likes to authenticated;
grant all on public.carry_likes to service_role;

create table public.carry_comments (
    id uuid primary key default gen_random_uuid(),
    owner_id uuid not null,
    carry_date date not null,
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    body text not null check (char_length(btrim(body)) between 1 and 1000),
    created_at timestamptz not null default now(),
    foreign key (owner_id, carry_date) references public.daily_carry (user_id, carry_date) on delete cascade
);
create index carry_comments_carry_idx on public.carry_comments (owner_id, carry_date, created_at, id);
alter table public.carry_comments enable row level security;
create policy carry_comments_read on public.carry_comments for select to authenticated
    using (public.carry_is_shared(owner_id, carry_date) or owner_id = auth.uid() or user_id = auth.uid());
-- A banned account comments on nobody's carry (031's caller_barred).
create policy carry_comments_insert_own on public.carry_comments for insert to authenticated
    with check (user_id = auth.uid() and public.carry_is_shared(owner_id, carry_date)
                and not public.caller_barred(false));
-- The author or the carry's owner.
create policy carry_comments_delete on public.carry_comments for delete to authenticated
    using (auth.uid() in (user_id, owner_id));
grant select, insert (owner_id, carry_date, user_id, body), delete on public.carry_comments to authenticated;
grant all on public.carry_comments to service_role;

-- Public carries of public members with a handle, newest first, with the caller's like and the counts.
create function public.carry_feed_social(p_limit integer) returns table (
    user_id uuid, handle text, display_name text, avatar_url text, carry_date text, caption text,
    updated_at text, like_count integer, comment_count integer, liked boolean, items jsonb)
language sql stable security definer set search_path = public as $$
    select c.user_id, p.handle, p.display_name, p.avatar_url, to_char(c.carry_date, 'YYYY-MM-DD'),
           c.caption, to_char(c.updated_at at time zone 'utc', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"'),
           (select count(*) from public.carry_likes l
            where l.owner_id = c.user_id and l.carry_date = c.carry_date)::integer,
           (select count(*) from public.carry_comments m
            where m.owner_id = c.user_id and m.carry_date = c.carry_date)::integer,
           exists (select 1 from public.carry_likes l
                   where l.owner_id = c.user_id and l.carry_date = c.carry_date and l.user_id = auth.uid()),
           coalesce((select jsonb_agg(jsonb_build_object('id', k.id, 'brand', k.brand, 'model', k.model,
                                                         'category', k.category,
                                                         'cover_image_url', k.cover_image_url)
                                      order by array_position(c.item_ids, k.id::text))
                     from public.knives k
                     where k.user_id = c.user_id and k.id::text = any (c.item_ids) and k.deleted_at is null),
                    '[]'::jsonb)
    from public.daily_carry c join public.profiles p on p.id = c.user_id
    where c.is_public and p.is_public and p.handle is not null
    order by c.carry_date desc, c.updated_at desc, c.user_id
    limit greatest(coalesce(p_limit, 100), 0)
$$;
grant execute on function public.carry_feed_social(integer) to authenticated;

-- 50 comments of one carry, newest first, after the cursor comment when one is given.
create function public.carry_comments_page(p_owner uuid, p_date date, p_before_at timestamptz,
                                           p_before_id uuid) returns table (
    id uuid, user_id uuid, name text, body text, created_at text)
language sql stable security definer set search_path = public as $$
    select m.id, m.user_id,
           coalesce(nullif(btrim(p.display_name), ''), '@' || p.handle, 'Collector'),
           m.body, to_char(m.created_at at time zone 'utc', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"')
    from public.carry_comments m left join public.profiles p on p.id = m.user_id
    where m.owner_id = p_owner and m.carry_date = p_date
      and (public.carry_is_shared(p_owner, p_date) or p_owner = auth.uid())
      and (p_before_at is null or (m.created_at, m.id) < (p_before_at, p_before_id))
    order by m.created_at desc, m.id desc
    limit 50
$$;
grant execute on function public.carry_comments_page(uuid, date, timestamptz, uuid) to authenticated;
