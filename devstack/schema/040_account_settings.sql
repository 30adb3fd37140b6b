-- SPDX-License-Identifier: GPL-3.0-or-later
-- The account screen's columns and procedures: the profile's phone display, support access, the
-- newsletter choice's home, and the merge of two accounts of one person.

alter table public.profiles add column phone text;

-- The phone display counts as verified only when it is the auth user's confirmed phone.
create function public.profiles_phone_verified() returns trigger
language plpgsql security definer set search_path = public, auth as $$
begin
    new.phone_verified := new.phone is not null and exists (
        select 1 from auth.users u
        where u.id = new.id and u.phone_confirmed_at is not null
          and u.phone = regexp_replace(new.phone, '\D', '', 'g'));
    return new;
end
$$;
create trigger profiles_phone_verified before insert or update of phone, phone_verified on public.profiles
    for each row execute function public.profiles_phone_verified();

-- The service's columns stay the service's, except support access through its own procedure.
create or replace function public.profiles_guard_role() returns trigger
language plpgsql as $$
begin
    if coalesce(auth.role(), '') in ('service_role', '') then
        return new;
    end if;
    if new.role is distinct from old.role then
        raise exception 'role can only be changed by staff tools' using errcode = '42501';
    end if;
    if new.terms_version is distinct from old.terms_version
       or new.terms_accepted_at is distinct from old.terms_accepted_at
       or new.case_terms_accepted_at is distinct from old.case_terms_accepted_at
       or (new.support_access_until is distinct from old.support_access_until
           and coalesce(current_setting('dadav.support_access_write', true), '') <> 'on') then
        raise exception 'this column can only be changed by the service' using errcode = '42501';
    end if;
    return new;
end
$$;

-- Grants (p_hours > 0) or revokes (0) the member's consent; answers the stored expiry or null.
create function public.set_support_access(p_hours integer) returns timestamptz
language plpgsql as $$
declare
    v_until timestamptz;
begin
    if auth.uid() is null then
        raise exception 'not signed in' using errcode = '42501';
    end if;
    if p_hours is null or p_hours < 0 or p_hours > 24 then
        raise exception 'p_hours must be between 0 and 24' using errcode = '22023';
    end if;
    perform set_config('dadav.support_access_write', 'on', true);
    update public.profiles
       set support_access_until = case when p_hours > 0 then now() + make_interval(hours => p_hours) end
     where id = auth.uid()
    returning support_access_until into v_until;
    perform set_config('dadav.support_access_write', 'off', true);
    return v_until;
end
$$;
revoke all on function public.set_support_access(integer) from public, anon;
grant execute on function public.set_support_access(integer) to authenticated;

-- A merge waiting for both codes; the service's alone.
create table public.account_merge_requests (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null references auth.users (id) on delete cascade,
    other_id uuid not null references auth.users (id) on delete cascade,
    email_code text not null,
    phone_code text not null,
    tries integer not null default 0,
    expires_at timestamptz not null default now() + interval '10 minutes',
    created_at timestamptz not null default now()
);
alter table public.account_merge_requests enable row level security;
grant all on public.account_merge_requests to service_role;

-- Moves every row of `p_from` to `p_to` in the member tables that name a user, then removes the
-- emptied account. Rows the survivor already has (one per member tables) stay the survivor's.
create function public.merge_accounts(p_from uuid, p_to uuid) returns void
language plpgsql as $$
declare
    r record;
begin
    for r in
        select c.table_schema, c.table_name, c.column_name
          from information_schema.columns c
          join information_schema.tables t on t.table_schema = c.table_schema and t.table_name = c.table_name
         where c.table_schema = 'public' and t.table_type = 'BASE TABLE'
           and c.column_name in ('user_id', 'owner_id', 'created_by')
           and c.table_name not in ('account_merge_requests', 'profiles')
    loop
        begin
            execute format('update %I.%I set %I = $1 where %I = $2', r.table_schema, r.table_name,
                           r.column_name, r.column_name) using p_to, p_from;
        exception when unique_violation then
            execute format('delete from %I.%I where %I = $1', r.table_schema, r.table_name, r.column_name)
                using p_from;
        end;
    end loop;
    delete from auth.users where id = p_from;
end
$$;
revoke all on function public.merge_accounts(uuid, uuid) from public, anon, authenticated;
