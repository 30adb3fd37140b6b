-- Invite links and referrals. Every table is the web API's own: members read only their own rows
-- (the inviter's links, the referrer's referrals); the paths write them as the service.

-- A member's invite link; accepted once, by someone other than its inviter.
create table public.invite_links (
    token text primary key,
    inviter_id uuid not null references auth.users (id) on delete cascade,
    email text check (char_length(email) <= 254),
    message text,
    accepted_by uuid references auth.users (id) on delete set null,
    accepted_at timestamptz,
    created_at timestamptz not null default now()
);
alter table public.invite_links enable row level security;
create policy invite_links_own_read on public.invite_links for select to authenticated
    using (inviter_id = auth.uid());
grant select on public.invite_links to authenticated;
grant all on public.invite_links to service_role;

-- A member's referral code: the first 24 hexadecimal digits of the md5 of their id.
create function public.referral_code_of(p_user uuid) returns text
language sql immutable as $$
    select left(md5(p_user::text), 24)
$$;

-- A ticket handed out for a visit of a referral link while nobody was signed in.
create table public.referral_tickets (
    ticket text primary key,
    referrer_id uuid not null references auth.users (id) on delete cascade,
    claimed_by uuid references auth.users (id) on delete set null,
    created_at timestamptz not null default now()
);
alter table public.referral_tickets enable row level security;
create policy referral_tickets_own_read on public.referral_tickets for select to authenticated
    using (referrer_id = auth.uid());
grant select on public.referral_tickets to authenticated;
grant all on public.referral_tickets to service_role;

-- Who referred whom; one referrer per referred member.
create table public.referrals (
    referred_id uuid primary key references auth.users (id) on delete cascade,
    referrer_id uuid not null references auth.users (id) on delete cascade,
    created_at timestamptz not null default now()
);
alter table public.referrals enable row level security;
create policy referrals_own_read on public.referrals for select to authenticated
    using (referrer_id = auth.uid());
grant select on public.referrals to authenticated;
grant all on public.referrals to service_role;
