-- The staff console's remaining sections: support requests, e-mail invitations, sponsor
-- placements and the seasonal theme. Members' own tables keep owner-only rules; the staff paths
-- read them as the service.

-- What members send to support ("/api/support") and the staff console answers.
create table public.support_requests (
    id uuid primary key default gen_random_uuid(),
    user_id uuid default auth.uid() references auth.users (id) on delete set null,
    kind text,
    subject text check (char_length(subject) <= 200),
    body text check (char_length(body) <= 10000),
    email text check (char_length(email) <= 254),
    status text not null default 'open',
    created_at timestamptz not null default now()
);
alter table public.support_requests enable row level security;
drop policy if exists support_requests_own_read on public.support_requests;
create policy support_requests_own_read on public.support_requests for select to authenticated
    using (user_id = auth.uid());
drop policy if exists support_requests_own_insert on public.support_requests;
create policy support_requests_own_insert on public.support_requests for insert to authenticated
    with check (user_id = auth.uid());
grant select, insert on public.support_requests to authenticated;
grant all on public.support_requests to service_role;

-- Invitations members sent to people by e-mail.
create table public.member_invites (
    id uuid primary key default gen_random_uuid(),
    inviter_id uuid default auth.uid() references auth.users (id) on delete set null,
    invitee_email text not null check (char_length(invitee_email) <= 254),
    status text not null default 'pending',
    created_at timestamptz not null default now(),
    expires_at timestamptz
);
alter table public.member_invites enable row level security;
create policy member_invites_own_read on public.member_invites for select to authenticated
    using (inviter_id = auth.uid());
grant select on public.member_invites to authenticated;
grant all on public.member_invites to service_role;

-- Sponsor placements with the counts the site keeps.
create table public.sponsors (
    id uuid primary key default gen_random_uuid(),
    name text not null,
    image_url text not null,
    link_url text not null,
    placement text,
    active boolean not null default true,
    weight integer not null default 1,
    starts_at text,
    ends_at text,
    impressions bigint not null default 0,
    clicks bigint not null default 0,
    created_at timestamptz not null default now()
);
alter table public.sponsors enable row level security;
grant all on public.sponsors to service_role;

-- The one seasonal theme; null when none is set.
create table public.site_theme (
    only_row boolean primary key default true check (only_row),
    season text
);
alter table public.site_theme enable row level security;
grant all on public.site_theme to service_role;
insert into public.site_theme (season) values (null);
