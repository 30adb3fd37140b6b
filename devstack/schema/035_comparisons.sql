-- SPDX-License-Identifier: GPL-3.0-or-later
-- Vault comparisons between two friends: the request's life (pending, then active or declined, then
-- ended) with its expiry and answer times, the AI verdicts both sides read, each member's visibility
-- flags, and the view of both members' items as each owner allows them to be seen.

-- Rows of earlier builds that said "accepted" meant what "active" says now.
update public.vault_comparisons set status = 'active' where status = 'accepted';
alter table public.vault_comparisons
    drop constraint vault_comparisons_status_check,
    add constraint vault_comparisons_status_check check (status in ('pending', 'active', 'declined', 'ended')),
    add column expires_at timestamptz,
    add column responded_at timestamptz,
    add column ended_at timestamptz,
    alter column created_at set default clock_timestamp();

-- Members change a row only by the client's moves: the partner answers a pending request; the
-- initiator withdraws a pending one; either side ends an active one (again, for a second tap). Who
-- asked whom, and when the request lapses, are the service's alone. The service is not held to them.
create function public.vault_comparisons_moves() returns trigger
language plpgsql as $$
begin
    if coalesce(auth.role(), '') <> 'authenticated' then
        return new;
    end if;
    if (new.id, new.initiator_id, new.partner_id, new.created_at, new.expires_at)
       is distinct from (old.id, old.initiator_id, old.partner_id, old.created_at, old.expires_at) then
        raise exception 'a comparison''s members and times are set by the service' using errcode = '42501';
    end if;
    if new.status = old.status and new.status = 'ended' then
        return new;
    end if;
    if old.status = 'pending' and new.status in ('active', 'declined') and auth.uid() = old.partner_id then
        return new;
    end if;
    if old.status = 'pending' and new.status = 'ended' and auth.uid() = old.initiator_id then
        return new;
    end if;
    if old.status = 'active' and new.status = 'ended' then
        return new;
    end if;
    raise exception 'comparison cannot move from % to %', old.status, new.status using errcode = '42501';
end
$$;
create trigger vault_comparisons_moves before update on public.vault_comparisons
    for each row execute function public.vault_comparisons_moves();

create policy vault_comparisons_party_update on public.vault_comparisons for update to authenticated
    using (auth.uid() in (initiator_id, partner_id)) with check (auth.uid() in (initiator_id, partner_id));
grant update (status, responded_at, ended_at) on public.vault_comparisons to authenticated;

-- Whether the caller is in a comparison with `p_other` that is active and has not expired. Of the
-- caller only, so that nobody learns who else is comparing with whom.
create function public.comparison_active_with(p_other uuid) returns boolean
language sql stable security definer set search_path = public as $$
    select exists (
        select 1 from public.vault_comparisons v
        where v.status = 'active' and (v.expires_at is null or v.expires_at > now())
          and ((v.initiator_id = auth.uid() and v.partner_id = p_other)
               or (v.initiator_id = p_other and v.partner_id = auth.uid())))
$$;
grant execute on function public.comparison_active_with(uuid) to authenticated;

create table public.comparison_assessments (
    id uuid primary key default gen_random_uuid(),
    comparison_id uuid not null references public.vault_comparisons (id) on delete cascade,
    winner_id uuid references auth.users (id) on delete set null,
    margin text not null default 'tied',
    verdict text not null default '',
    initiator_scores jsonb not null default '{}',
    partner_scores jsonb not null default '{}',
    recommendation_for_initiator text,
    recommendation_for_partner text,
    created_at timestamptz not null default clock_timestamp()
);
create index comparison_assessments_comparison_idx on public.comparison_assessments (comparison_id, created_at desc);
alter table public.comparison_assessments enable row level security;
create policy comparison_assessments_party_read on public.comparison_assessments for select to authenticated
    using (exists (select 1 from public.vault_comparisons v
                   where v.id = comparison_id and auth.uid() in (v.initiator_id, v.partner_id)));
grant select on public.comparison_assessments to authenticated;
grant all on public.comparison_assessments to service_role;

create table public.comparison_prefs (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null unique default auth.uid() references auth.users (id) on delete cascade,
    show_brand boolean not null default true,
    show_model boolean not null default true,
    show_variant boolean not null default true,
    show_blade_steel boolean not null default true,
    show_handle_material boolean not null default true,
    show_blade_length boolean not null default true,
    show_current_value boolean not null default true,
    show_cover_image boolean not null default true,
    show_purchase_price boolean not null default false,
    show_acquired_from boolean not null default false,
    show_acquired_date boolean not null default false,
    show_serial_number boolean not null default false,
    show_notes boolean not null default false,
    show_maintenance boolean not null default false,
    updated_at timestamptz not null default now()
);
alter table public.comparison_prefs enable row level security;
create policy comparison_prefs_own on public.comparison_prefs for all to authenticated
    using (user_id = auth.uid()) with check (user_id = auth.uid());
grant select, insert, update on public.comparison_prefs to authenticated;
grant all on public.comparison_prefs to service_role;

-- The items a comparison may show: the caller's own, and those of a member the caller is in an
-- active comparison with; every detail that its owner's flags hide (absent flags: the defaults) is
-- null. The view reads past the items' owner-only rule, so it filters by the caller itself.
create view public.shared_knives_v as
select k.id, k.user_id,
       case when coalesce(p.show_brand, true) then k.brand end as brand,
       case when coalesce(p.show_model, true) then k.model end as model,
       case when coalesce(p.show_variant, true) then k.variant end as variant,
       case when coalesce(p.show_blade_steel, true) then k.blade_steel end as blade_steel,
       case when coalesce(p.show_handle_material, true) then k.handle_material end as handle_material,
       case when coalesce(p.show_blade_length, true) then k.blade_length_mm end as blade_length_mm,
       case when coalesce(p.show_current_value, true) then k.current_value end as current_value,
       case when coalesce(p.show_cover_image, true) then k.cover_image_url end as cover_image_url,
       case when coalesce(p.show_purchase_price, false) then k.purchase_price end as purchase_price,
       case when coalesce(p.show_acquired_from, false) then k.acquired_from end as acquired_from,
       case when coalesce(p.show_acquired_date, false) then k.acquired_date end as acquired_date,
       case when coalesce(p.show_serial_number, false) then k.serial_number end as serial_number,
       case when coalesce(p.show_notes, false) then k.notes end as notes,
       k.is_favorite
from public.knives k
left join public.comparison_prefs p on p.user_id = k.user_id
where k.deleted_at is null and not k.is_archived and k.sold_at is null
  and auth.uid() is not null
  and (k.user_id = auth.uid() or public.comparison_active_with(k.user_id));
revoke all on public.shared_knives_v from public, anon;
grant select on public.shared_knives_v to authenticated, service_role;
