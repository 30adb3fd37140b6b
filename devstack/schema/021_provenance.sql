-- SPDX-License-Identifier: GPL-3.0-or-later
-- Ownership records: one record per physical piece, its events, and the hand-off tokens that a
-- buyer claims. Nothing here is readable directly: the two procedures answer what a caller may
-- see, and the web API (as the service acting for the member) hands off, claims and cancels.

create table public.provenance_items (
    id uuid primary key default gen_random_uuid(),
    created_at timestamptz not null default now()
);

create table public.provenance_events (
    id uuid primary key default gen_random_uuid(),
    item_id uuid not null references public.provenance_items (id) on delete cascade,
    seq integer not null,
    kind text not null check (kind in ('minted', 'transfer', 'claim', 'attestation', 'gap_declared')),
    actor_id uuid references auth.users (id) on delete set null,
    counterparty_label text,
    counterparty_claimed boolean not null default false,
    occurred_on text,
    note text,
    created_at timestamptz not null default now(),
    unique (item_id, seq)
);

create table public.provenance_tokens (
    token text primary key,
    item_id uuid not null references public.provenance_items (id) on delete cascade,
    knife_id uuid not null references public.knives (id) on delete cascade,
    seller_id uuid not null references auth.users (id) on delete cascade,
    event_id uuid not null references public.provenance_events (id) on delete cascade,
    created_at timestamptz not null default now(),
    expires_at timestamptz not null default now() + interval '90 days',
    claimed_by uuid references auth.users (id) on delete set null,
    claimed_at timestamptz
);

alter table public.provenance_items enable row level security;
alter table public.provenance_events enable row level security;
alter table public.provenance_tokens enable row level security;
grant select, insert, update, delete on public.provenance_items, public.provenance_events,
    public.provenance_tokens to service_role;

-- An item joins an ownership record only through the hand-off and the claim below: a member's own
-- write keeps the item's record as it was (an insert starts without one), so that no member can
-- put their item on another's record and read or extend its history.
create function public.knives_keep_provenance() returns trigger
language plpgsql as $$
begin
    if coalesce(auth.role(), '') in ('anon', 'authenticated') then
        new.provenance_item_id := case when tg_op = 'UPDATE' then old.provenance_item_id end;
    end if;
    return new;
end
$$;
create trigger knives_keep_provenance before insert or update of provenance_item_id on public.knives
    for each row execute function public.knives_keep_provenance();

-- The events of a record, for a member whose vault holds (or held) a piece on it; nothing for
-- anyone else.
create function public.provenance_chain(p_item uuid)
returns table (id uuid, seq integer, kind text, actor_handle text, actor_display_name text,
               counterparty_ref text, counterparty_label text, counterparty_claimed boolean,
               occurred_on text, note text, supersedes_event_id uuid, event_hash text, created_at timestamptz)
language sql stable security definer set search_path = public as $$
    select e.id, e.seq, e.kind, p.handle, p.display_name, null::text, e.counterparty_label,
           e.counterparty_claimed, e.occurred_on, e.note, null::uuid,
           encode(digest(e.id::text || e.kind || e.seq::text, 'sha256'), 'hex'), e.created_at
    from public.provenance_events e
    left join public.profiles p on p.id = e.actor_id
    where e.item_id = p_item
      and exists (select 1 from public.knives k where k.provenance_item_id = p_item and k.user_id = auth.uid())
    order by e.seq
$$;
revoke all on function public.provenance_chain(uuid) from public;
grant execute on function public.provenance_chain(uuid) to authenticated, service_role;

-- What a hand-off link hands over; signed-out visitors may ask too. No row for an unknown token.
create function public.provenance_lookup_claim(p_token text)
returns table (item_id uuid, brand text, model text, variant text, category text, occurred_on text,
               seller_handle text, expired boolean, already_claimed boolean)
language sql stable security definer set search_path = public as $$
    select t.item_id, k.brand, k.model, k.variant, k.category, to_char(e.created_at at time zone 'utc', 'YYYY-MM-DD'),
           p.handle, t.expires_at <= now(), t.claimed_at is not null
    from public.provenance_tokens t
    join public.knives k on k.id = t.knife_id
    join public.provenance_events e on e.id = t.event_id
    left join public.profiles p on p.id = t.seller_id
    where t.token = p_token
$$;
revoke all on function public.provenance_lookup_claim(text) from public;
grant execute on function public.provenance_lookup_claim(text) to anon, authenticated, service_role;

-- A hand-off of the caller's own item: opens its record on first use, records the transfer and
-- answers a fresh token. An item out on an open loan is refused like any other listing change.
create function public.provenance_transfer(p_knife uuid) returns text
language plpgsql security definer set search_path = public as $$
declare
    v_record uuid;
    v_event uuid;
    v_seq integer;
    v_token text;
begin
    select k.provenance_item_id into v_record from public.knives k
        where k.id = p_knife and k.user_id = auth.uid() and k.deleted_at is null for update;
    if not found then
        raise exception 'not_found: no such item' using errcode = 'P0002';
    end if;
    -- The same live loans as the collection's loan rule (024_loans.sql adds their state).
    if exists (select 1 from public.loans l where l.knife_id = p_knife and l.state in ('pending', 'active')) then
        raise exception 'loan_conflict: this item is out on an open loan' using errcode = '40001';
    end if;
    if v_record is null then
        insert into public.provenance_items default values returning id into v_record;
        insert into public.provenance_events (item_id, seq, kind, actor_id) values (v_record, 1, 'minted', auth.uid());
        update public.knives set provenance_item_id = v_record where id = p_knife;
    end if;
    select coalesce(max(e.seq), 0) + 1 into v_seq from public.provenance_events e where e.item_id = v_record;
    insert into public.provenance_events (item_id, seq, kind, actor_id, occurred_on)
        values (v_record, v_seq, 'transfer', auth.uid(), to_char(now() at time zone 'utc', 'YYYY-MM-DD'))
        returning id into v_event;
    v_token := encode(gen_random_bytes(18), 'hex');
    insert into public.provenance_tokens (token, item_id, knife_id, seller_id, event_id)
        values (v_token, v_record, p_knife, auth.uid(), v_event);
    return v_token;
end
$$;
revoke all on function public.provenance_transfer(uuid) from public;
grant execute on function public.provenance_transfer(uuid) to service_role;

-- A buyer's claim: a copy of the piece in the claimer's vault on the same record, the hand-off
-- confirmed and the claim recorded. Answers the new item's id.
create function public.provenance_claim(p_token text) returns uuid
language plpgsql security definer set search_path = public as $$
declare
    v_token public.provenance_tokens%rowtype;
    v_knife uuid;
    v_seq integer;
begin
    select * into v_token from public.provenance_tokens t where t.token = p_token for update;
    if not found then
        raise exception 'not_found: no such hand-off' using errcode = 'P0002';
    end if;
    if v_token.seller_id = auth.uid() then
        raise exception 'own_item: this is your own hand-off' using errcode = '42501';
    end if;
    if v_token.claimed_at is not null then
        raise exception 'already_claimed: this hand-off has been claimed' using errcode = '23505';
    end if;
    if v_token.expires_at <= now() then
        raise exception 'expired: this hand-off link has expired' using errcode = '22023';
    end if;
    insert into public.knives (user_id, category, brand, model, blade_steel, variant, year_of_make, blade_shape,
                               blade_length_mm, blade_thickness_mm, blade_grind, handle_material, handle_length_mm,
                               weight_g, blade_finish, blade_color, scale_color, lock_type, opener, bearings,
                               condition, specs, provenance_item_id)
        select auth.uid(), k.category, k.brand, k.model, k.blade_steel, k.variant, k.year_of_make, k.blade_shape,
               k.blade_length_mm, k.blade_thickness_mm, k.blade_grind, k.handle_material, k.handle_length_mm,
               k.weight_g, k.blade_finish, k.blade_color, k.scale_color, k.lock_type, k.opener, k.bearings,
               k.condition, k.specs, v_token.item_id
        from public.knives k where k.id = v_token.knife_id
        returning id into v_knife;
    update public.provenance_tokens set claimed_by = auth.uid(), claimed_at = now() where token = p_token;
    update public.provenance_events set counterparty_claimed = true where id = v_token.event_id;
    select coalesce(max(e.seq), 0) + 1 into v_seq from public.provenance_events e where e.item_id = v_token.item_id;
    insert into public.provenance_events (item_id, seq, kind, actor_id, occurred_on)
        values (v_token.item_id, v_seq, 'claim', auth.uid(), to_char(now() at time zone 'utc', 'YYYY-MM-DD'));
    return v_knife;
end
$$;
revoke all on function public.provenance_claim(text) from public;
grant execute on function public.provenance_claim(text) to service_role;

-- The owner's unclaimed links of one item expire now; answers how many did.
create function public.provenance_cancel_transfer(p_knife uuid) returns integer
language plpgsql security definer set search_path = public as $$
declare
    v_count integer;
begin
    if not exists (select 1 from public.knives k where k.id = p_knife and k.user_id = auth.uid()) then
        raise exception 'not_found: no such item' using errcode = 'P0002';
    end if;
    update public.provenance_tokens set expires_at = now()
        where knife_id = p_knife and seller_id = auth.uid() and claimed_at is null and expires_at > now();
    get diagnostics v_count = row_count;
    return v_count;
end
$$;
revoke all on function public.provenance_cancel_transfer(uuid) from public;
grant execute on function public.provenance_cancel_transfer(uuid) to service_role;
