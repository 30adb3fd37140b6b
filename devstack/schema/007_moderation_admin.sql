-- SPDX-License-Identifier: GPL-3.0-or-later
-- Reports and blocks filed by members, and the staff action log. Members file reports and keep their
-- own block list; the log and the queue of reports are read only through the web API's staff paths.

create table public.reports (
    id uuid primary key default gen_random_uuid(),
    reporter_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    target_type text not null check (target_type in ('profile', 'message', 'fight', 'show', 'exhibitor_listing',
                                                     'product_image', 'creator_giveaway')),
    target_id text not null check (char_length(target_id) between 1 and 200),
    reason text not null check (reason in ('spam', 'harassment', 'hate', 'sexual', 'illegal', 'scam', 'other')),
    details text check (char_length(details) <= 2000),
    status text not null default 'open' check (status in ('open', 'reviewed', 'dismissed', 'actioned')),
    created_at timestamptz not null default now()
);
create index reports_status_idx on public.reports (status, created_at);
alter table public.reports enable row level security;
create policy reports_own_insert on public.reports for insert to authenticated
    with check (reporter_id = auth.uid());
create policy reports_own_read on public.reports for select to authenticated
    using (reporter_id = auth.uid());
grant select, insert on public.reports to authenticated;
grant all on public.reports to service_role;

create table public.blocks (
    blocker_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    blocked_id uuid not null references auth.users (id) on delete cascade,
    created_at timestamptz not null default now(),
    primary key (blocker_id, blocked_id),
    check (blocker_id <> blocked_id)
);
alter table public.blocks enable row level security;
create policy blocks_own on public.blocks for all to authenticated
    using (blocker_id = auth.uid()) with check (blocker_id = auth.uid());
grant select, insert, delete on public.blocks to authenticated;
grant all on public.blocks to service_role;

-- Whether either member has blocked the other. Security definer: a member's row rules show only
-- the blocks they made, yet a block binds the member it names. Not for members to call: it would
-- tell them who blocked them.
create function public.members_blocked(p_a uuid, p_b uuid) returns boolean
language sql stable security definer set search_path = public as $$
    select exists (select 1 from public.blocks
                   where (blocker_id = p_a and blocked_id = p_b) or (blocker_id = p_b and blocked_id = p_a))
$$;
revoke all on function public.members_blocked(uuid, uuid) from public;
grant execute on function public.members_blocked(uuid, uuid) to service_role;

-- A block ends the messages between the two members, both ways: no message in a direct
-- conversation they share and no membership that would put them in one together. Refused as row
-- security refuses (42501), for every writer, the service included.
create function public.refuse_blocked_messages() returns trigger
language plpgsql security definer set search_path = public as $$
declare
    v_member uuid;
begin
    -- Each branch reads a column only its own table has.
    if tg_table_name = 'messages' then
        v_member := new.sender_id;
    else
        v_member := new.user_id;
    end if;
    if exists (select 1 from public.conversations c
               join public.conversation_members m on m.conversation_id = c.id
               where c.id = new.conversation_id and not c.is_group and m.user_id <> v_member
                 and public.members_blocked(m.user_id, v_member)) then
        raise exception 'blocked: these members cannot message each other' using errcode = '42501';
    end if;
    return new;
end
$$;
create trigger messages_refuse_blocked before insert on public.messages
    for each row execute function public.refuse_blocked_messages();
-- After the statement's rows are in, so that both members of a new conversation see each other.
create trigger conversation_members_refuse_blocked after insert on public.conversation_members
    for each row execute function public.refuse_blocked_messages();

-- Who did what to whom, with a severity category. Written by the service and by staff tools only.
create table public.admin_actions (
    id uuid primary key default gen_random_uuid(),
    actor_id uuid references auth.users (id) on delete set null,
    subject_id uuid references auth.users (id) on delete set null,
    event text,
    action text,
    category text check (category in ('moderation', 'security', 'destructive', 'social', 'system')),
    target_id text,
    created_at timestamptz not null default now()
);
create index admin_actions_created_idx on public.admin_actions (created_at desc);
alter table public.admin_actions enable row level security;
grant all on public.admin_actions to service_role;

-- Test and demo support: makes a member staff. A staff tool only (no request role may run it).
create or replace function public.dev_make_staff(p_user uuid) returns void
language sql as $$
    update public.profiles set role = 'admin' where id = p_user;
$$;
revoke all on function public.dev_make_staff(uuid) from public;
