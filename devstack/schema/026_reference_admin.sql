-- The reference catalogue: the 28 reference fields, the category, the source candidates and a
-- version marker on the one catalogue table the item editor's search already reads.
alter table public.catalog_models
    add column category text not null default 'knife',
    add column mpn text,
    add column upc text,
    add column msrp_usd numeric,
    add column blade_steel text,
    add column blade_shape text,
    add column blade_grind text,
    add column blade_length_mm numeric,
    add column blade_thickness_mm numeric,
    add column blade_finish text,
    add column blade_color text,
    add column damascus_pattern text,
    add column handle_material text,
    add column scale_color text,
    add column handle_length_mm numeric,
    add column weight_g numeric,
    add column lock_type text,
    add column opener jsonb check (opener is null or jsonb_typeof(opener) = 'array'),
    add column bearings text,
    add column pocket_clip text,
    add column clip_material text,
    add column backspacer_material text,
    add column pivot_collar_material text,
    add column inlay_material text,
    add column source_url text,
    add column sources jsonb not null default '[]'::jsonb check (jsonb_typeof(sources) = 'array'),
    add column updated_at timestamptz not null default now();

-- The seeded drafts fill the new columns, so that a staff row carries its values at the top level.
update public.catalog_models set
    category = coalesce(draft ->> 'category', 'knife'),
    blade_steel = draft ->> 'blade_steel',
    blade_shape = draft ->> 'blade_shape',
    blade_length_mm = (draft ->> 'blade_length_mm')::numeric,
    blade_thickness_mm = (draft ->> 'blade_thickness_mm')::numeric,
    handle_length_mm = (draft ->> 'handle_length_mm')::numeric,
    weight_g = (draft ->> 'weight_g')::numeric,
    handle_material = draft ->> 'handle_material',
    scale_color = draft ->> 'scale_color',
    lock_type = draft ->> 'lock_type',
    opener = case when jsonb_typeof(draft -> 'opener') = 'array' then draft -> 'opener' end,
    msrp_usd = (draft ->> 'retail_price')::numeric;

create index catalog_models_updated_idx on public.catalog_models (updated_at desc);

-- One catalogue row as the web API answers it: every column but the stored draft and the dates,
-- with `last_seen` as the version a save must send back.
create or replace function public.dev_reference_row(c public.catalog_models) returns jsonb
language sql stable as $$
    select (to_jsonb(c) - 'draft' - 'created_at' - 'updated_at')
        || jsonb_build_object('last_seen', to_char(c.updated_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"'));
$$;

-- Saves one reference from a staff body (the web API checked the role). Answers {status, body}:
-- 400 without a brand or model, 404 for an unknown id, 409 for a save over a newer version, 409 with
-- `existing_id` for a duplicate brand, model and variant, else 200 with the stored row. Staff saves
-- are logged in admin_actions.
create or replace function public.dev_reference_save(p_actor uuid, p_body jsonb) returns jsonb
language plpgsql as $$
declare
    v_id uuid;
    v_row public.catalog_models;
    v_existing uuid;
    v_brand text := nullif(btrim(p_body ->> 'brand'), '');
    v_model text := nullif(btrim(p_body ->> 'model'), '');
    v_variant text := nullif(btrim(p_body ->> 'variant'), '');
    v_fields jsonb;
begin
    if v_brand is null or v_model is null then
        return jsonb_build_object('status', 400, 'body',
            jsonb_build_object('error', 'invalid_reference', 'message', 'Brand and model are required.'));
    end if;
    if p_body ? 'id' and jsonb_typeof(p_body -> 'id') = 'string' then
        begin
            v_id := (p_body ->> 'id')::uuid;
        exception when invalid_text_representation then
            return jsonb_build_object('status', 404, 'body',
                jsonb_build_object('error', 'not_found', 'message', 'Reference not found.'));
        end;
        select * into v_row from public.catalog_models where id = v_id for update;
        if not found then
            return jsonb_build_object('status', 404, 'body',
                jsonb_build_object('error', 'not_found', 'message', 'Reference not found.'));
        end if;
        if p_body ? 'last_seen' and (public.dev_reference_row(v_row) ->> 'last_seen') <> (p_body ->> 'last_seen') then
            return jsonb_build_object('status', 409, 'body', jsonb_build_object('error', 'stale_reference',
                'message', 'This reference was changed since you opened it. Reload it before saving.'));
        end if;
    end if;
    select id into v_existing from public.catalog_models
        where lower(brand) = lower(v_brand) and lower(model) = lower(v_model)
          and lower(coalesce(variant, '')) = lower(coalesce(v_variant, ''))
          and (v_id is null or id <> v_id)
        limit 1;
    if v_existing is not null then
        return jsonb_build_object('status', 409, 'body', jsonb_build_object('error', 'duplicate_reference',
            'message', 'A reference for this brand, model and variant already exists.',
            'existing_id', v_existing));
    end if;
    -- The draft the item editor's search hands on holds the same values.
    v_fields := jsonb_strip_nulls(jsonb_build_object('category', coalesce(v_row.category, 'knife'))
        || (p_body - 'id' - 'last_seen'));
    if v_id is null then
        insert into public.catalog_models (brand, model, variant) values (v_brand, v_model, v_variant)
            returning id into v_id;
    end if;
    update public.catalog_models set
        brand = v_brand, model = v_model, variant = v_variant,
        mpn = nullif(p_body ->> 'mpn', ''), upc = nullif(p_body ->> 'upc', ''),
        msrp_usd = (p_body ->> 'msrp_usd')::numeric,
        blade_steel = p_body ->> 'blade_steel', blade_shape = p_body ->> 'blade_shape',
        blade_grind = p_body ->> 'blade_grind',
        blade_length_mm = (p_body ->> 'blade_length_mm')::numeric,
        blade_thickness_mm = (p_body ->> 'blade_thickness_mm')::numeric,
        blade_finish = p_body ->> 'blade_finish', blade_color = p_body ->> 'blade_color',
        damascus_pattern = p_body ->> 'damascus_pattern',
        handle_material = p_body ->> 'handle_material', scale_color = p_body ->> 'scale_color',
        handle_length_mm = (p_body ->> 'handle_length_mm')::numeric,
        weight_g = (p_body ->> 'weight_g')::numeric,
        lock_type = p_body ->> 'lock_type',
        opener = case when jsonb_typeof(p_body -> 'opener') = 'array' then p_body -> 'opener' end,
        bearings = p_body ->> 'bearings', pocket_clip = p_body ->> 'pocket_clip',
        clip_material = p_body ->> 'clip_material', backspacer_material = p_body ->> 'backspacer_material',
        pivot_collar_material = p_body ->> 'pivot_collar_material', inlay_material = p_body ->> 'inlay_material',
        source_url = p_body ->> 'source_url', image_url = p_body ->> 'image_url',
        draft = v_fields,
        updated_at = clock_timestamp()
        where id = v_id returning * into v_row;
    insert into public.admin_actions (actor_id, event, action, category, target_id)
        values (p_actor, 'catalog.save', 'save_reference', 'system', v_id::text);
    return jsonb_build_object('status', 200, 'body', jsonb_build_object('row', public.dev_reference_row(v_row)));
exception when invalid_text_representation or numeric_value_out_of_range then
    return jsonb_build_object('status', 400, 'body',
        jsonb_build_object('error', 'invalid_reference', 'message', 'A number field holds no number.'));
end;
$$;
revoke all on function public.dev_reference_save(uuid, jsonb) from public;
revoke all on function public.dev_reference_row(public.catalog_models) from public;
grant execute on function public.dev_reference_save(uuid, jsonb) to service_role;
grant execute on function public.dev_reference_row(public.catalog_models) to service_role;

-- The console's member search: one page of members whose handle, display name or e-mail holds the
-- text (all when it is null), each row carrying the count of all matches. Staff only.
create or replace function public.admin_users_search(p_q text, p_limit int, p_offset int)
returns table (id uuid, handle text, display_name text, role text, email text, bio text, knife_count bigint,
               friend_count bigint, total_count bigint)
language plpgsql stable security definer set search_path = public as $$
declare
    v_pattern text := case when nullif(btrim(p_q), '') is null then null
        else '%' || replace(replace(replace(btrim(p_q), '\', '\\'), '%', '\%'), '_', '\_') || '%' end;
begin
    if not public.is_admin() then
        raise exception 'Admin access required' using errcode = '42501';
    end if;
    return query
    with matched as (
        select p.id, p.handle, p.display_name, p.role, p.bio, u.email, p.created_at
        from public.profiles p left join auth.users u on u.id = p.id
        where v_pattern is null or p.handle ilike v_pattern or p.display_name ilike v_pattern
            or u.email ilike v_pattern
    )
    select m.id, m.handle, m.display_name, m.role, m.email::text, m.bio,
        (select count(*) from public.knives k where k.user_id = m.id),
        (select count(*) from public.friendships f where f.status = 'accepted'
            and (f.requester_id = m.id or f.addressee_id = m.id)),
        count(*) over ()
    from matched m
    order by m.created_at desc, m.id
    limit greatest(least(coalesce(p_limit, 100), 100), 0) offset greatest(coalesce(p_offset, 0), 0);
end;
$$;
revoke all on function public.admin_users_search(text, int, int) from public;
grant execute on function public.admin_users_search(text, int, int) to authenticated, service_role;

-- Appeals against a trading-board suspension: the least the staff queue needs.
create table public.trading_appeals (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    message text check (char_length(message) <= 2000),
    status text not null default 'pending' check (status in ('pending', 'upheld', 'overturned')),
    note text,
    decided_at timestamptz,
    created_at timestamptz not null default now()
);
create index trading_appeals_status_idx on public.trading_appeals (status, created_at);
alter table public.trading_appeals enable row level security;
-- Members file appeals only through submit_ban_appeal (031), never one already decided.
create policy trading_appeals_own on public.trading_appeals for select to authenticated using (user_id = auth.uid());
grant select on public.trading_appeals to authenticated;
grant all on public.trading_appeals to service_role;

-- Decides one pending appeal: upheld (the suspension stands) or overturned. Staff only; logged.
create or replace function public.admin_resolve_appeal(p_appeal uuid, p_uphold boolean, p_note text)
returns void
language plpgsql security definer set search_path = public as $$
begin
    if not public.is_admin() then
        raise exception 'Admin access required' using errcode = '42501';
    end if;
    update public.trading_appeals
        set status = case when p_uphold then 'upheld' else 'overturned' end, note = p_note, decided_at = now()
        where id = p_appeal and status = 'pending';
    if not found then
        raise exception 'Appeal not found' using errcode = 'P0002';
    end if;
    insert into public.admin_actions (actor_id, subject_id, event, action, category, target_id)
        select auth.uid(), a.user_id, case when p_uphold then 'appeal.uphold' else 'appeal.overturn' end,
            'resolve_appeal', 'moderation', a.id::text
        from public.trading_appeals a where a.id = p_appeal;
end;
$$;
revoke all on function public.admin_resolve_appeal(uuid, boolean, text) from public;
grant execute on function public.admin_resolve_appeal(uuid, boolean, text) to authenticated, service_role;

-- Staff credit adjustments, as the member detail's ledger reads them.
create table public.admin_credit_ledger (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null references auth.users (id) on delete cascade,
    delta int not null,
    balance_after int,
    reason text not null,
    action text not null,
    created_at timestamptz not null default now()
);
create index admin_credit_ledger_user_idx on public.admin_credit_ledger (user_id, created_at desc);
alter table public.admin_credit_ledger enable row level security;
grant all on public.admin_credit_ledger to service_role;

-- How long a member lets staff look at their collection.
create table public.support_windows (
    user_id uuid primary key references auth.users (id) on delete cascade,
    open_until timestamptz not null
);
alter table public.support_windows enable row level security;
grant all on public.support_windows to service_role;

create or replace function public.admin_user_detail(p_id uuid)
returns table (id uuid, handle text, display_name text, role text, email text, bio text, knife_count bigint,
               friend_count bigint)
language plpgsql stable security definer set search_path = public as $$
begin
    if not public.is_admin() then
        raise exception 'Admin access required' using errcode = '42501';
    end if;
    return query
    select p.id, p.handle, p.display_name, p.role, u.email::text, p.bio,
        (select count(*) from public.knives k where k.user_id = p.id),
        (select count(*) from public.friendships f where f.status = 'accepted'
            and (f.requester_id = p.id or f.addressee_id = p.id))
    from public.profiles p left join auth.users u on u.id = p.id where p.id = p_id;
end;
$$;
revoke all on function public.admin_user_detail(uuid) from public;
grant execute on function public.admin_user_detail(uuid) to authenticated, service_role;

-- Until when the member's support window is open; null when none is.
create or replace function public.admin_support_status(p_user uuid) returns timestamptz
language plpgsql stable security definer set search_path = public as $$
begin
    if not public.is_admin() then
        raise exception 'Admin access required' using errcode = '42501';
    end if;
    return (select open_until from public.support_windows where user_id = p_user and open_until > now());
end;
$$;
revoke all on function public.admin_support_status(uuid) from public;
grant execute on function public.admin_support_status(uuid) to authenticated, service_role;

-- The member's items, only while their support window is open.
create or replace function public.admin_list_knives(p_user uuid)
returns table (id uuid, brand text, model text, variant text, category text, current_value numeric)
language plpgsql stable security definer set search_path = public as $$
begin
    if not public.is_admin() then
        raise exception 'Admin access required' using errcode = '42501';
    end if;
    return query
    select k.id, nullif(k.brand, ''), nullif(k.model, ''), k.variant, k.category, k.current_value
    from public.knives k
    where k.user_id = p_user
      and exists (select 1 from public.support_windows w where w.user_id = p_user and w.open_until > now())
    order by k.created_at desc;
end;
$$;
revoke all on function public.admin_list_knives(uuid) from public;
grant execute on function public.admin_list_knives(uuid) to authenticated, service_role;
