-- SPDX-License-Identifier: GPL-3.0-or-later
-- The member side of the official giveaways (over the staff tables of 027), their live draw, and the
-- creators a member follows with the channels, videos and watch reports. Member writes go through
-- the web API's functions below, each answering {"status": <http status>, "body": <answer>}.

alter table public.official_giveaways add column if not exists winner_confirmation_mode text;
alter table public.official_giveaways
    add column if not exists claim_token text unique default md5(random()::text || clock_timestamp()::text);
update public.official_giveaways set claim_token = md5(random()::text || id::text) where claim_token is null;

-- Public facts of the giveaways, as every member reads them.
create view public.giveaways as
    select id, title, prize, prize_value_usd, image_url, starts_at, ends_at, winner_name, winner_drawn_at,
           winner_confirmation_mode, canceled_at, winner_user_id
    from public.official_giveaways where archived_at is null;
grant select on public.giveaways to anon, authenticated;

-- One row per entry (a ticket), and only the caller's own.
create view public.giveaway_entries as
    select e.id::text || ':' || n as id, e.giveaway_id, e.user_id, e.created_at
    from public.official_giveaway_entries e cross join lateral generate_series(1, e.tickets) n
    where e.user_id = auth.uid();
grant select on public.giveaway_entries to authenticated;

create function public.giveaway_enter(p_giveaway text) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_row public.official_giveaways;
begin
    if auth.uid() is null then
        return json_build_object('status', 401, 'body', json_build_object('ok', false, 'reason', 'not_signed_in'));
    end if;
    select * into v_row from public.official_giveaways
    where id::text = p_giveaway and archived_at is null;
    if not found or v_row.canceled_at is not null or v_row.winner_drawn_at is not null
       or now() < v_row.starts_at or now() >= v_row.ends_at then
        return json_build_object('status', 409, 'body', json_build_object('ok', false, 'reason', 'closed'));
    end if;
    if not exists (select 1 from public.app_presence where user_id = auth.uid() and platform = 'windows') then
        return json_build_object('status', 403, 'body',
                                 json_build_object('ok', false, 'reason', 'app_required'));
    end if;
    -- One entry per member and giveaway, plus two bonus entries for each active referral (a referred
    -- member with an item in the vault, as the referral summary counts them). Entering again adds
    -- nothing but the bonus of referrals that became active since.
    insert into public.official_giveaway_entries (giveaway_id, user_id, tickets)
    values (v_row.id, auth.uid(),
            1 + 2 * (select count(*) from public.referrals r
                     where r.referrer_id = auth.uid()
                       and exists (select 1 from public.knives k where k.user_id = r.referred_id)))
    on conflict (giveaway_id, user_id) where receipt_id is null
    do update set tickets = greatest(official_giveaway_entries.tickets, excluded.tickets);
    return json_build_object('status', 200, 'body', json_build_object('ok', true));
end $$;

create function public.giveaway_claims_of_caller() returns json
language sql stable security definer set search_path = public as $$
    select json_build_object('claims', coalesce(json_agg(json_build_object(
               'id', g.id, 'title', g.title, 'prize', g.prize, 'prize_value_usd', g.prize_value_usd,
               'token', g.claim_token, 'shipping', c.shipping, 'tracking', g.tracking, 'claimed_at', g.claimed_at,
               'shipped_at', g.shipped_at, 'forfeited_at', g.forfeited_at, 'canceled_at', g.canceled_at)
               order by g.winner_drawn_at desc nulls last), '[]'::json))
    from public.official_giveaways g
    left join public.official_giveaway_claims c on c.giveaway_id = g.id
    where g.winner_user_id = auth.uid()
$$;

create function public.submit_giveaway_claim(p_token text, p_shipping jsonb, p_over_18 boolean) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_row public.official_giveaways;
begin
    select * into v_row from public.official_giveaways
    where claim_token = p_token and winner_user_id = auth.uid();
    if not found then
        return json_build_object('ok', false, 'reason', 'not_found');
    end if;
    if v_row.forfeited_at is not null or v_row.canceled_at is not null then
        return json_build_object('ok', false, 'reason', 'unavailable');
    end if;
    if not coalesce(p_over_18, false) then
        return json_build_object('ok', false, 'reason', 'not_18');
    end if;
    insert into public.official_giveaway_claims (giveaway_id, shipping, attested_18)
    values (v_row.id, coalesce(p_shipping, '{}'::jsonb), true)
    on conflict (giveaway_id) do update set shipping = excluded.shipping, attested_18 = true;
    update public.official_giveaways set claimed_at = coalesce(claimed_at, now()) where id = v_row.id;
    return json_build_object('ok', true);
end $$;
grant execute on function public.submit_giveaway_claim(text, jsonb, boolean) to authenticated;

-- The live draw's attempts; tests and staff tools write them directly.
create table public.giveaway_draw_attempts (
    id uuid primary key default gen_random_uuid(),
    giveaway_id uuid not null references public.official_giveaways (id) on delete cascade,
    user_id uuid not null references auth.users (id) on delete cascade,
    winner_name text not null,
    expires_at timestamptz not null default now() + interval '2 minutes',
    verification_expires_at timestamptz,
    claimed_at timestamptz,
    confirmed_at timestamptz,
    verification_code text,
    created_at timestamptz not null default now()
);
alter table public.giveaway_draw_attempts enable row level security;
grant all on public.giveaway_draw_attempts to service_role;

create function public.giveaway_attempt_json(a public.giveaway_draw_attempts) returns json
language sql stable security definer set search_path = public as $$
    select json_build_object('id', a.id, 'giveaway_id', a.giveaway_id, 'user_id', a.user_id,
                             'winner_name', a.winner_name,
                             'giveaways', (select json_build_object('title', g.title, 'prize', g.prize)
                                           from public.official_giveaways g where g.id = a.giveaway_id),
                             'expires_at', a.expires_at, 'verification_expires_at', a.verification_expires_at,
                             'claimed_at', a.claimed_at, 'confirmed_at', a.confirmed_at,
                             'verification_code', a.verification_code)
$$;

-- The attempts of the last half hour, newest first, for every viewer.
create function public.giveaway_presence_state() returns json
language sql stable security definer set search_path = public as $$
    select json_build_object('server_now', now(), 'attempts', coalesce(
        (select json_agg(public.giveaway_attempt_json(a) order by a.created_at desc)
         from public.giveaway_draw_attempts a where a.created_at > now() - interval '30 minutes'), '[]'::json))
$$;

-- "claim" or "verify" by the selected member; verification passes for the fixture channel
-- "@dadav-winner" (or its address), as though its description held the code.
create function public.giveaway_presence_act(p_id text, p_action text, p_viewer text, p_channel text) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_row public.giveaway_draw_attempts;
    v_channel text := lower(trim(coalesce(p_channel, '')));
begin
    if auth.uid() is null then
        return json_build_object('status', 401, 'body', json_build_object('error', 'unauthorized',
                                 'message', 'Sign in to claim.'));
    end if;
    if p_viewer is distinct from auth.uid()::text then
        return json_build_object('status', 403, 'body', json_build_object('error', 'viewer_mismatch',
                                 'message', 'This claim belongs to another account.'));
    end if;
    select * into v_row from public.giveaway_draw_attempts where id::text = p_id for update;
    if not found then
        return json_build_object('status', 404, 'body', json_build_object('error', 'not_found',
                                 'message', 'That draw is no longer open.'));
    end if;
    if v_row.user_id <> auth.uid() then
        return json_build_object('status', 403, 'body', json_build_object('error', 'not_selected',
                                 'message', 'Only the selected member can claim this prize.'));
    end if;
    if p_action = 'claim' then
        if v_row.claimed_at is null then
            if now() >= v_row.expires_at then
                return json_build_object('status', 409, 'body', json_build_object('error', 'expired',
                                         'message', 'Time expired. The host can draw another entrant.'));
            end if;
            update public.giveaway_draw_attempts
            set claimed_at = now(), verification_expires_at = now() + interval '4 minutes',
                verification_code = coalesce(verification_code, 'DADAV-' || upper(substr(md5(random()::text), 1, 6)))
            where id = v_row.id returning * into v_row;
        end if;
    elsif p_action = 'verify' then
        if v_row.claimed_at is null then
            return json_build_object('status', 409, 'body', json_build_object('error', 'not_claimed',
                                     'message', 'Claim the prize first.'));
        end if;
        if v_row.confirmed_at is null then
            if now() >= v_row.verification_expires_at then
                return json_build_object('status', 409, 'body', json_build_object('error', 'expired',
                                         'message', 'Time expired. The host can draw another entrant.'));
            end if;
            if v_channel not in ('@dadav-winner', 'https://www.youtube.com/@dadav-winner') then
                return json_build_object('status', 422, 'body', json_build_object('error', 'code_not_found',
                                         'message', 'We could not find the code in that channel’s description.'));
            end if;
            update public.giveaway_draw_attempts set confirmed_at = now() where id = v_row.id returning * into v_row;
        end if;
    else
        return json_build_object('status', 400, 'body', json_build_object('error', 'invalid_request',
                                 'message', 'Unknown action.'));
    end if;
    return json_build_object('status', 200, 'body',
                             json_build_object('server_now', now(), 'attempt', public.giveaway_attempt_json(v_row)));
end $$;

-- Creators: public channels and videos, each member's follows and watch reports.
create table public.creator_channels (
    id text primary key,
    title text,
    handle text,
    thumbnail text,
    display_name text,
    bio text,
    is_default boolean not null default false,
    default_rank integer,
    created_at timestamptz not null default now()
);
create table public.creator_videos (
    video_id text primary key,
    channel_id text not null references public.creator_channels (id) on delete cascade,
    title text,
    published_at timestamptz
);
create table public.creator_follows (
    user_id uuid not null references auth.users (id) on delete cascade,
    channel_id text not null references public.creator_channels (id) on delete cascade,
    sort_order integer,
    created_at timestamptz not null default now(),
    primary key (user_id, channel_id)
);
create table public.creator_reports (
    id bigserial primary key,
    user_id uuid not null references auth.users (id) on delete cascade,
    kind text not null check (kind in ('open', 'playback')),
    video_id text not null,
    session_id text,
    total_seconds integer,
    source text,
    created_at timestamptz not null default now()
);
alter table public.creator_channels enable row level security;
alter table public.creator_videos enable row level security;
alter table public.creator_follows enable row level security;
alter table public.creator_reports enable row level security;
create policy creator_channels_read on public.creator_channels for select to anon, authenticated using (true);
create policy creator_videos_read on public.creator_videos for select to anon, authenticated using (true);
create policy creator_follows_own on public.creator_follows for select to authenticated using (user_id = auth.uid());
create policy creator_reports_own on public.creator_reports for select to authenticated using (user_id = auth.uid());
grant select on public.creator_channels, public.creator_videos to anon, authenticated;
grant select on public.creator_follows, public.creator_reports to authenticated;
grant all on public.creator_channels, public.creator_videos, public.creator_follows, public.creator_reports
    to service_role;

-- A few channels and uploads, so that a follow has something to find.
insert into public.creator_channels (id, title, handle, display_name, bio, is_default, default_rank) values
    ('UCdadavEdcCarry00000001', 'EDC Carry Daily', '@edccarrydaily', null, 'Pocket dumps and carry rotations.', true, 1),
    ('UCdadavBladeTalk0000002', 'Blade Talk', '@bladetalk', 'Blade Talk with Sam', 'Steel, geometry and long-term reviews.', false, null);
insert into public.creator_videos (video_id, channel_id, title, published_at) values
    ('dadavVid001', 'UCdadavEdcCarry00000001', 'Summer pocket dump', now() - interval '2 days'),
    ('dadavVid002', 'UCdadavEdcCarry00000001', 'Titanium flipper, six months in', now() - interval '1 day'),
    ('dadavVid003', 'UCdadavBladeTalk0000002', 'Which steel for a first knife?', now() - interval '3 hours');

-- The member's YouTube renewal switch for tests: an action answers this code while it is set.
create table public.dev_youtube_switches (
    user_id uuid primary key references auth.users (id) on delete cascade,
    renewal text check (renewal in ('reconnect_required', 'not_connected', 'connection_changed'))
);
alter table public.dev_youtube_switches enable row level security;
grant all on public.dev_youtube_switches to service_role;

-- The web API's giveaway paths run these as the caller; the attempts are read signed out too.
grant execute on function public.giveaway_enter(text), public.giveaway_claims_of_caller(),
    public.giveaway_presence_act(text, text, text, text) to authenticated;
grant execute on function public.giveaway_presence_state() to anon, authenticated;

-- How deep a stored value nests (a scalar is 0), for the bound every list around it is read under.
create function public.jsonb_depth(p_value jsonb) returns integer
language plpgsql immutable as $$
begin
    return case jsonb_typeof(p_value)
        when 'object' then 1 + coalesce((select max(public.jsonb_depth(e.value)) from jsonb_each(p_value) e), 0)
        when 'array' then 1 + coalesce((select max(public.jsonb_depth(e)) from jsonb_array_elements(p_value) e), 0)
        else 0 end;
end
$$;
-- The same 32 levels as every other stored value (the REST writes' bound).
alter table public.official_giveaway_claims
    add constraint official_giveaway_claims_shipping_depth check (public.jsonb_depth(shipping) <= 32);
-- What members report about a video stays the size of an id and a word.
alter table public.creator_reports
    add constraint creator_reports_video_id_length check (char_length(video_id) <= 64),
    add constraint creator_reports_session_id_length check (char_length(session_id) <= 128),
    add constraint creator_reports_source_length check (char_length(source) <= 32);
