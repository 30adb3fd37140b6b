-- SPDX-License-Identifier: GPL-3.0-or-later
-- The inbox: messages to one member outside conversations (the staff's, with their kind), friend
-- requests, vault comparison invitations and care reminders. Each row is readable by the members it
-- names only.

alter table public.profiles add column alerts_seen_at timestamptz;

alter table public.messages
    alter column conversation_id drop not null,
    add column recipient_id uuid references auth.users (id) on delete cascade,
    add column subject text,
    add column is_admin boolean not null default false,
    add column read_at timestamptz,
    add column message_kind text,
    add constraint messages_inbox_or_conversation check (conversation_id is not null or recipient_id is not null);
create index messages_recipient_idx on public.messages (recipient_id, created_at);
create policy messages_recipient_read on public.messages for select to authenticated
    using (recipient_id = auth.uid());
create policy messages_recipient_marks on public.messages for update to authenticated
    using (recipient_id = auth.uid()) with check (recipient_id = auth.uid());
grant update (read_at) on public.messages to authenticated;

create table public.friendships (
    id uuid primary key default gen_random_uuid(),
    requester_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    addressee_id uuid not null references auth.users (id) on delete cascade,
    status text not null default 'pending' check (status in ('pending', 'accepted', 'declined')),
    created_at timestamptz not null default now()
);
create index friendships_addressee_idx on public.friendships (addressee_id, status);
alter table public.friendships enable row level security;
create policy friendships_party_read on public.friendships for select to authenticated
    using (auth.uid() in (requester_id, addressee_id));
grant select on public.friendships to authenticated;
grant all on public.friendships to service_role;

create table public.vault_comparisons (
    id uuid primary key default gen_random_uuid(),
    initiator_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    partner_id uuid not null references auth.users (id) on delete cascade,
    status text not null default 'pending' check (status in ('pending', 'accepted', 'declined')),
    created_at timestamptz not null default now()
);
create index vault_comparisons_partner_idx on public.vault_comparisons (partner_id, status);
alter table public.vault_comparisons enable row level security;
create policy vault_comparisons_party_read on public.vault_comparisons for select to authenticated
    using (auth.uid() in (initiator_id, partner_id));
grant select on public.vault_comparisons to authenticated;
grant all on public.vault_comparisons to service_role;

create table public.maintenance_reminders (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    knife_id uuid not null references public.knives (id) on delete cascade,
    action_type text,
    next_due date not null,
    enabled boolean not null default true,
    created_at timestamptz not null default now()
);
create index maintenance_reminders_due_idx on public.maintenance_reminders (user_id, next_due);
alter table public.maintenance_reminders enable row level security;
create policy maintenance_reminders_own on public.maintenance_reminders for all to authenticated
    using (user_id = auth.uid()) with check (user_id = auth.uid());
grant select, insert, update, delete on public.maintenance_reminders to authenticated;
grant all on public.maintenance_reminders to service_role;

-- Names of the members the caller shares a conversation with, or who asked the caller to be friends
-- or to compare vaults.
create or replace function public.related_profiles(p_ids uuid[]) returns table (
    id uuid, display_name text, handle text, avatar_url text)
language sql stable security definer set search_path = public as $$
    select p.id, p.display_name, p.handle, p.avatar_url
    from public.profiles p
    where p.id = any (p_ids)
      and (p.id = auth.uid()
           or exists (select 1 from public.conversation_members a
                      join public.conversation_members b on b.conversation_id = a.conversation_id
                      where a.user_id = auth.uid() and b.user_id = p.id)
           or exists (select 1 from public.friendships f
                      where (f.requester_id = p.id and f.addressee_id = auth.uid())
                         or (f.addressee_id = p.id and f.requester_id = auth.uid()))
           or exists (select 1 from public.vault_comparisons v
                      where (v.initiator_id = p.id and v.partner_id = auth.uid())
                         or (v.partner_id = p.id and v.initiator_id = auth.uid())))
$$;
grant execute on function public.related_profiles(uuid[]) to authenticated;

-- The caller's four inbox counters: unread messages addressed to them, pending friend requests and
-- vault comparison invitations addressed to them, and their enabled care reminders due today (UTC)
-- or earlier.
create or replace function public.get_inbox_counts() returns table (
    messages integer, friend_requests integer, comparison_invites integer, maintenance_due integer)
language sql stable security definer set search_path = public as $$
    select
        (select count(*) from public.messages m
         where m.recipient_id = auth.uid() and m.read_at is null)::integer,
        (select count(*) from public.friendships f
         where f.addressee_id = auth.uid() and f.status = 'pending')::integer,
        (select count(*) from public.vault_comparisons v
         where v.partner_id = auth.uid() and v.status = 'pending')::integer,
        (select count(*) from public.maintenance_reminders r
         where r.user_id = auth.uid() and r.enabled and r.next_due <= (now() at time zone 'utc')::date)::integer
$$;
grant execute on function public.get_inbox_counts() to authenticated;
