-- SPDX-License-Identifier: GPL-3.0-or-later
-- The rest of the member's profile row, their personal switches, and conversations between members.

alter table public.profiles
    add column bio text,
    add column is_public boolean not null default false,
    add column public_showcase text not null default 'favorites'
        check (public_showcase in ('favorites', 'all', 'none')),
    add column notif_sms boolean not null default false,
    add column phone_verified boolean not null default false,
    add column show_portfolio_value boolean not null default true,
    add column share_photos_for_identification boolean not null default false,
    add column case_terms_accepted_at timestamptz,
    add column support_access_until timestamptz,
    add constraint profiles_handle_fmt check (handle ~ '^[a-z0-9_-]{2,32}$'),
    add constraint profiles_display_name_len check (char_length(display_name) <= 64);

-- Members edit their own row, but the columns that gate the app are the service's alone: a banned
-- member cannot lift the ban, and nobody accepts terms except through the web API. A database
-- session without request claims is a staff tool.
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
       or new.support_access_until is distinct from old.support_access_until then
        raise exception 'this column can only be changed by the service' using errcode = '42501';
    end if;
    return new;
end
$$;

create table public.notification_prefs (
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    kind text not null,
    enabled boolean,
    updated_at timestamptz not null default now(),
    primary key (user_id, kind)
);
alter table public.notification_prefs enable row level security;
create policy notification_prefs_own on public.notification_prefs for all to authenticated
    using (user_id = auth.uid()) with check (user_id = auth.uid());
grant select, insert, update, delete on public.notification_prefs to authenticated, service_role;

-- Conversations are created and written only by the web API (as the service); members read their
-- own and move their own read and hide marks.
create table public.conversations (
    id uuid primary key default gen_random_uuid(),
    title text,
    is_group boolean not null default false,
    is_staff boolean not null default false,
    last_message_at timestamptz,
    created_at timestamptz not null default now()
);
create table public.conversation_members (
    conversation_id uuid not null references public.conversations (id) on delete cascade,
    user_id uuid not null references auth.users (id) on delete cascade,
    last_read_at timestamptz,
    deleted_at timestamptz,
    primary key (conversation_id, user_id)
);
create index conversation_members_user_idx on public.conversation_members (user_id);
create table public.messages (
    id uuid primary key default gen_random_uuid(),
    conversation_id uuid not null references public.conversations (id) on delete cascade,
    sender_id uuid not null references auth.users (id) on delete cascade,
    body text not null default '',
    attachment jsonb,
    created_at timestamptz not null default now()
);
create index messages_conversation_idx on public.messages (conversation_id, created_at);

-- Security definer so that the policies can ask about memberships without recursing into them.
create function public.is_conversation_member(p_conversation uuid) returns boolean
language sql stable security definer set search_path = public as $$
    select exists (select 1 from public.conversation_members
                   where conversation_id = p_conversation and user_id = auth.uid())
$$;
grant execute on function public.is_conversation_member(uuid) to authenticated;

alter table public.conversations enable row level security;
create policy conversations_member_read on public.conversations for select to authenticated
    using (public.is_conversation_member(id));
alter table public.conversation_members enable row level security;
create policy conversation_members_read on public.conversation_members for select to authenticated
    using (public.is_conversation_member(conversation_id));
create policy conversation_members_own_marks on public.conversation_members for update to authenticated
    using (user_id = auth.uid()) with check (user_id = auth.uid());
alter table public.messages enable row level security;
create policy messages_member_read on public.messages for select to authenticated
    using (public.is_conversation_member(conversation_id));
create policy messages_delete_own on public.messages for delete to authenticated
    using (sender_id = auth.uid());
revoke insert, update, delete on public.conversations from authenticated;
revoke insert, delete on public.conversation_members from authenticated;
revoke insert, update on public.messages from authenticated;
grant select, delete on public.messages to authenticated;
grant select, update on public.conversation_members to authenticated;
grant select on public.conversations to authenticated;
grant all on public.conversations, public.conversation_members, public.messages to service_role;

-- Only the read and hide marks of a membership are the member's to move.
create function public.conversation_members_guard() returns trigger
language plpgsql as $$
begin
    if coalesce(auth.role(), '') <> 'service_role'
       and (new.conversation_id is distinct from old.conversation_id or new.user_id is distinct from old.user_id) then
        raise exception 'only read and hide marks can be changed' using errcode = '42501';
    end if;
    return new;
end
$$;
create trigger conversation_members_guard before update on public.conversation_members
    for each row execute function public.conversation_members_guard();

-- The public face of the members who share a conversation with the caller (or the caller).
create function public.related_profiles(p_ids uuid[]) returns table (
    id uuid, display_name text, handle text, avatar_url text)
language sql stable security definer set search_path = public as $$
    select p.id, p.display_name, p.handle, p.avatar_url
    from public.profiles p
    where p.id = any (p_ids)
      and (p.id = auth.uid() or exists (
          select 1 from public.conversation_members a
          join public.conversation_members b on b.conversation_id = a.conversation_id
          where a.user_id = auth.uid() and b.user_id = p.id))
$$;
grant execute on function public.related_profiles(uuid[]) to authenticated;
