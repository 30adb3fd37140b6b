-- SPDX-License-Identifier: GPL-3.0-or-later
-- The item journal: dated entries a member writes about one of their own pieces, private unless
-- marked public. Only the writer reads or changes them; a share link shows the public ones.

create table public.knife_journal (
    id uuid primary key default gen_random_uuid(),
    knife_id uuid not null references public.knives (id) on delete cascade,
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    -- Kept as written by the composer ("YYYY-MM-DD"); the app shows other texts as they are.
    entry_date text not null,
    body text not null check (char_length(body) <= 4000),
    is_public boolean not null default false,
    created_at timestamptz not null default clock_timestamp()
);
create index knife_journal_knife_idx on public.knife_journal (knife_id, entry_date desc, created_at desc);
alter table public.knife_journal enable row level security;
create policy knife_journal_select_own on public.knife_journal for select to authenticated
    using (user_id = auth.uid());
create policy knife_journal_insert_own on public.knife_journal for insert to authenticated
    with check (user_id = auth.uid());
create policy knife_journal_update_own on public.knife_journal for update to authenticated
    using (user_id = auth.uid()) with check (user_id = auth.uid());
create policy knife_journal_delete_own on public.knife_journal for delete to authenticated
    using (user_id = auth.uid());
grant select, insert, update, delete on public.knife_journal to authenticated, service_role;
select public.require_own_reference('public.knife_journal', 'knife_id', 'public.knives');

-- The shared item under the names the shared page reads. Only what anyone holding the link may see:
-- no prices paid, notes, receipts, serial number or sale columns; ratings only when the owner made
-- them public; journal entries only when marked public; the cover only with the owner's permission.
create function public.get_shared_knife(p_token text)
returns table (
    id uuid, category text, brand text, model text, blade_steel text, variant text, year_of_make integer,
    blade_shape text, blade_length_mm numeric, blade_thickness_mm numeric, blade_grind text,
    handle_material text, handle_length_mm numeric, weight_g numeric, blade_finish text, blade_color text,
    scale_color text, damascus_pattern text, pocket_clip text, clip_material text, lock_type text,
    opener text[], bearings text, condition text, public_note text, cover_image_url text, specs jsonb,
    owner_name text, owner_handle text, photos jsonb, current_value numeric, ratings_public boolean,
    rating_price integer, rating_value integer, rating_quality integer, journal_entries jsonb)
language sql stable security definer set search_path = public as $$
    select k.id, k.category, k.brand, k.model, k.blade_steel, k.variant, k.year_of_make, k.blade_shape,
           k.blade_length_mm, k.blade_thickness_mm, k.blade_grind, k.handle_material, k.handle_length_mm,
           k.weight_g, k.blade_finish, k.blade_color, k.scale_color, k.damascus_pattern, k.pocket_clip,
           k.clip_material, k.lock_type, k.opener, k.bearings, k.condition, k.public_note,
           case when k.cover_image_shareable then k.cover_image_url end, k.specs,
           p.display_name, p.handle,
           coalesce((select jsonb_agg(jsonb_build_object('url', ph.storage_path)
                                      order by ph.is_hero desc nulls last, ph.sort_order, ph.created_at)
                     from public.knife_photos ph where ph.knife_id = k.id), '[]'::jsonb),
           k.current_value, k.ratings_public,
           case when k.ratings_public then k.rating_price end,
           case when k.ratings_public then k.rating_value end,
           case when k.ratings_public then k.rating_quality end,
           coalesce((select jsonb_agg(jsonb_build_object('entry_date', j.entry_date, 'body', j.body)
                                      order by j.entry_date desc, j.created_at desc)
                     from public.knife_journal j
                     where j.knife_id = k.id and j.user_id = k.user_id and j.is_public), '[]'::jsonb)
    from public.knife_shares s
    join public.knives k on k.id = s.knife_id and not k.is_archived
    left join public.profiles p on p.id = k.user_id
    where s.token = p_token
$$;
revoke execute on function public.get_shared_knife(text) from public;
grant execute on function public.get_shared_knife(text) to anon, authenticated, service_role;
