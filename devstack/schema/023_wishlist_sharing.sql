-- SPDX-License-Identifier: GPL-3.0-or-later
-- Sharing a wishlist: with chosen members, and by a public link. The lists and their items stay
-- owner-only tables; members a list is shared with, and visitors of a public link, read it only
-- through the procedures below.

create table public.wishlist_shares (
    list_id uuid not null references public.wishlists (id) on delete cascade,
    user_id uuid not null references auth.users (id) on delete cascade,
    created_at timestamptz not null default now(),
    primary key (list_id, user_id)
);
alter table public.wishlist_shares enable row level security;
-- The owner of the list alone sees and changes who it is shared with.
create policy wishlist_shares_owner on public.wishlist_shares for all to authenticated
    using (exists (select 1 from public.wishlists w where w.id = list_id and w.user_id = auth.uid()))
    with check (exists (select 1 from public.wishlists w where w.id = list_id and w.user_id = auth.uid())
                and user_id <> auth.uid());
grant select, insert, delete on public.wishlist_shares to authenticated;
grant all on public.wishlist_shares to service_role;

-- The members one of the caller's lists is shared with, with their public face; nothing for a
-- list that is not the caller's.
create function public.wishlist_share_recipients(p_list_id uuid) returns table (
    user_id uuid, display_name text, handle text)
language sql stable security definer set search_path = public as $$
    select s.user_id, p.display_name, p.handle
    from public.wishlist_shares s
    join public.wishlists w on w.id = s.list_id and w.user_id = auth.uid()
    left join public.profiles p on p.id = s.user_id
    where s.list_id = p_list_id
    order by s.created_at, s.user_id
$$;
revoke execute on function public.wishlist_share_recipients(uuid) from public, anon;
grant execute on function public.wishlist_share_recipients(uuid) to authenticated, service_role;

create or replace function public.list_wishlists_shared_with_me() returns table (
    list_id uuid, name text, owner_handle text, owner_name text, item_count integer)
language sql stable security definer set search_path = public as $$
    select w.id, w.name, p.handle, p.display_name,
           (select count(*)::integer from public.wishlist_items i where i.list_id = w.id)
    from public.wishlist_shares s
    join public.wishlists w on w.id = s.list_id
    left join public.profiles p on p.id = w.user_id
    where s.user_id = auth.uid()
    order by s.created_at desc, w.id
$$;
grant execute on function public.list_wishlists_shared_with_me() to authenticated;

-- One list with its items as the procedures below answer it.
create function public.wishlist_view(p_list_id uuid) returns table (
    name text, owner_name text, owner_handle text, items jsonb, is_owner boolean)
language sql stable security definer set search_path = public as $$
    select w.name, p.display_name, p.handle,
           coalesce((select jsonb_agg(to_jsonb(i) - 'user_id' order by i.position, i.created_at)
                     from public.wishlist_items i where i.list_id = w.id), '[]'::jsonb),
           w.user_id = auth.uid()
    from public.wishlists w
    left join public.profiles p on p.id = w.user_id
    where w.id = p_list_id
$$;
revoke execute on function public.wishlist_view(uuid) from public, anon, authenticated;

-- A list for its owner or for a member it is shared with; empty otherwise.
create function public.get_shared_wishlist(p_list_id uuid) returns table (
    name text, owner_name text, owner_handle text, items jsonb, is_owner boolean)
language sql stable security definer set search_path = public as $$
    select v.* from public.wishlist_view(p_list_id) v
    where exists (select 1 from public.wishlists w where w.id = p_list_id
                  and (w.user_id = auth.uid()
                       or exists (select 1 from public.wishlist_shares s
                                  where s.list_id = w.id and s.user_id = auth.uid())))
$$;
revoke execute on function public.get_shared_wishlist(uuid) from public, anon;
grant execute on function public.get_shared_wishlist(uuid) to authenticated, service_role;

-- A public list by its share token, for anyone (signed out too); empty for a private list or an
-- unknown token.
create function public.get_public_wishlist(p_token text) returns table (
    name text, owner_name text, owner_handle text, items jsonb, is_owner boolean)
language sql stable security definer set search_path = public as $$
    select v.* from public.wishlists w, public.wishlist_view(w.id) v
    where w.share_token = p_token and w.visibility = 'public'
$$;
grant execute on function public.get_public_wishlist(text) to anon, authenticated, service_role;

-- Public profiles whose handle or display name contains the text (literally, any case), the caller
-- left out; at most 20.
create function public.search_public_profiles(p_q text) returns table (
    id uuid, display_name text, handle text, avatar_url text)
language sql stable security definer set search_path = public as $$
    select p.id, p.display_name, p.handle, p.avatar_url
    from public.profiles p
    where p.is_public
      and p.id is distinct from auth.uid()
      and length(btrim(coalesce(p_q, ''))) > 0
      and (strpos(lower(coalesce(p.handle, '')), lower(btrim(p_q))) > 0
           or strpos(lower(coalesce(p.display_name, '')), lower(btrim(p_q))) > 0)
    order by p.handle nulls last, p.id
    limit 20
$$;
revoke execute on function public.search_public_profiles(text) from public, anon;
grant execute on function public.search_public_profiles(text) to authenticated, service_role;
