-- The wishlists other members shared with the caller. The local backend keeps no shares yet, so the
-- procedure answers an empty list in the shape the client reads; the sharing tables replace its body.
create or replace function public.list_wishlists_shared_with_me() returns table (
    list_id uuid, name text, owner_handle text, owner_name text, item_count integer)
language sql stable security definer set search_path = public as $$
    select w.id, w.name, p.handle, p.display_name, 0
    from public.wishlists w
    left join public.profiles p on p.id = w.user_id
    where false
$$;
grant execute on function public.list_wishlists_shared_with_me() to authenticated;
