-- SPDX-License-Identifier: GPL-3.0-or-later
-- The weekly Best in Show contest of cover photos and the Face-Offs. Members read both through the
-- procedures below and write through the web API's functions, each answering
-- {"status": <http status>, "body": <answer>}; the tables themselves are closed to members.

-- A contest week is named by its Monday in UTC.
create function public.photo_contest_week(p_at timestamptz) returns date
language sql immutable as $$
    select date_trunc('week', p_at at time zone 'UTC')::date
$$;

create table public.photo_contest_entries (
    id uuid primary key default gen_random_uuid(),
    week_start date not null,
    user_id uuid not null references auth.users (id) on delete cascade,
    knife_id uuid not null references public.knives (id) on delete cascade,
    knife_name text not null,
    category text not null,
    image_url text not null,
    created_at timestamptz not null default clock_timestamp(),
    unique (week_start, user_id)
);
alter table public.photo_contest_entries enable row level security;
grant all on public.photo_contest_entries to service_role;

-- One vote per member per week; voting again moves it.
create table public.photo_contest_votes (
    week_start date not null,
    user_id uuid not null references auth.users (id) on delete cascade,
    entry_id uuid not null references public.photo_contest_entries (id) on delete cascade,
    primary key (week_start, user_id)
);
create index photo_contest_votes_entry_idx on public.photo_contest_votes (entry_id);
alter table public.photo_contest_votes enable row level security;
grant all on public.photo_contest_votes to service_role;

create table public.photo_contest_winners (
    week_start date primary key,
    user_id uuid references auth.users (id) on delete set null,
    knife_id uuid references public.knives (id) on delete set null,
    knife_name text not null,
    category text not null,
    image_url text not null,
    votes integer not null,
    crowned_at timestamptz not null default now()
);
alter table public.photo_contest_winners enable row level security;
grant all on public.photo_contest_winners to service_role;

-- Every contest action, for the rate rule: twenty in a minute, then "rate_limited".
create table public.photo_contest_actions (
    user_id uuid not null references auth.users (id) on delete cascade,
    at timestamptz not null default clock_timestamp()
);
create index photo_contest_actions_idx on public.photo_contest_actions (user_id, at);
alter table public.photo_contest_actions enable row level security;
grant all on public.photo_contest_actions to service_role;

-- Crowns every closed week that has entries and no winner yet: the entry with the most votes, the
-- earliest of a tie; the winning item carries its week and is retired from the contest.
create function public.photo_contest_crown() returns void
language plpgsql security definer set search_path = public as $$
declare
    v_week date;
    v_entry record;
begin
    for v_week in
        select distinct e.week_start from public.photo_contest_entries e
        where e.week_start < public.photo_contest_week(now())
          and not exists (select 1 from public.photo_contest_winners w where w.week_start = e.week_start)
        order by 1
    loop
        select e.*, (select count(*) from public.photo_contest_votes v where v.entry_id = e.id) as votes
        into v_entry
        from public.photo_contest_entries e where e.week_start = v_week
        order by votes desc, e.created_at, e.id limit 1;
        insert into public.photo_contest_winners (week_start, user_id, knife_id, knife_name, category, image_url, votes)
        values (v_week, v_entry.user_id, v_entry.knife_id, v_entry.knife_name, v_entry.category,
                v_entry.image_url, v_entry.votes)
        on conflict (week_start) do nothing;
        update public.knives set best_in_show_week = to_char(v_week, 'YYYY-MM-DD') where id = v_entry.knife_id;
    end loop;
end $$;

-- This week's ballot: anonymous rows in a stable shuffle, so the newest entry is not always last.
create function public.photo_contest_current() returns json
language plpgsql security definer set search_path = public as $$
begin
    perform public.photo_contest_crown();
    return (
        select coalesce(json_agg(json_build_object(
                   'entry_id', e.id, 'knife_name', e.knife_name, 'category', e.category,
                   'image_url', e.image_url,
                   'votes', (select count(*) from public.photo_contest_votes v where v.entry_id = e.id),
                   'my_vote', exists (select 1 from public.photo_contest_votes v
                                      where v.entry_id = e.id and v.user_id = auth.uid()),
                   'is_mine', coalesce(e.user_id = auth.uid(), false))
               order by md5(e.id::text)), '[]'::json)
        from public.photo_contest_entries e
        where e.week_start = public.photo_contest_week(now()));
end $$;
grant execute on function public.photo_contest_current() to anon, authenticated;

-- Past winners, the latest week first; the owner is named only when their profile is public.
create function public.photo_contest_winners_list(p_limit integer, p_offset integer) returns json
language plpgsql security definer set search_path = public as $$
begin
    perform public.photo_contest_crown();
    return (
        select coalesce(json_agg(row_to_json(r) order by r.week_start desc), '[]'::json)
        from (select to_char(w.week_start, 'YYYY-MM-DD') as week_start, w.knife_name, w.category,
                     w.image_url, w.votes,
                     case when p.is_public then p.display_name end as display_name,
                     case when p.is_public then p.handle end as handle
              from public.photo_contest_winners w
              left join public.profiles p on p.id = w.user_id
              order by w.week_start desc
              limit least(greatest(coalesce(p_limit, 24), 0), 100) offset greatest(coalesce(p_offset, 0), 0)) r);
end $$;
grant execute on function public.photo_contest_winners_list(integer, integer) to anon, authenticated;

create function public.photo_contest_refusal(p_status integer, p_code text) returns json
language sql immutable as $$
    select json_build_object('status', p_status, 'body', json_build_object('error', p_code))
$$;

-- Records the action; a refusal when the member acted too often in the last minute.
create function public.photo_contest_throttle() returns json
language plpgsql security definer set search_path = public as $$
begin
    if auth.uid() is null then
        return json_build_object('status', 401, 'body', json_build_object('error', 'unauthorized',
                                 'message', 'Sign in to continue.'));
    end if;
    if (select count(*) from public.photo_contest_actions
        where user_id = auth.uid() and at > clock_timestamp() - interval '1 minute') >= 20 then
        return public.photo_contest_refusal(429, 'rate_limited');
    end if;
    insert into public.photo_contest_actions (user_id) values (auth.uid());
    return null;
end $$;

-- Enters one of the member's own items for this week, replacing their entry (and its votes). Only a
-- cover in the member's own folder of "knife-covers" counts as their own photo.
create function public.photo_contest_enter(p_knife text) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_refusal json := public.photo_contest_throttle();
    v_knife public.knives;
    v_week date := public.photo_contest_week(now());
    v_entry uuid;
begin
    if v_refusal is not null then
        return v_refusal;
    end if;
    select * into v_knife from public.knives
    where id::text = p_knife and user_id = auth.uid() and deleted_at is null and sold_at is null
      and not is_archived;
    if not found then
        return public.photo_contest_refusal(422, 'not_eligible');
    end if;
    if v_knife.best_in_show_week is not null then
        return public.photo_contest_refusal(409, 'already_won');
    end if;
    if coalesce(v_knife.cover_image_url, '') not like
       '%/storage/v1/object/public/knife-covers/' || auth.uid()::text || '/%' then
        return public.photo_contest_refusal(422, 'photo_not_eligible');
    end if;
    delete from public.photo_contest_entries where week_start = v_week and user_id = auth.uid();
    insert into public.photo_contest_entries (week_start, user_id, knife_id, knife_name, category, image_url)
    values (v_week, auth.uid(), v_knife.id, trim(v_knife.brand || ' ' || v_knife.model), v_knife.category,
            v_knife.cover_image_url)
    returning id into v_entry;
    return json_build_object('status', 200, 'body', json_build_object('ok', true, 'entry_id', v_entry));
end $$;

create function public.photo_contest_withdraw() returns json
language plpgsql security definer set search_path = public as $$
declare
    v_refusal json := public.photo_contest_throttle();
    v_removed integer;
begin
    if v_refusal is not null then
        return v_refusal;
    end if;
    delete from public.photo_contest_entries
    where week_start = public.photo_contest_week(now()) and user_id = auth.uid();
    get diagnostics v_removed = row_count;
    return json_build_object('status', 200, 'body', json_build_object('ok', true, 'removed', v_removed > 0));
end $$;

create function public.photo_contest_vote(p_entry text) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_refusal json := public.photo_contest_throttle();
    v_entry public.photo_contest_entries;
begin
    if v_refusal is not null then
        return v_refusal;
    end if;
    select * into v_entry from public.photo_contest_entries where id::text = p_entry;
    if not found then
        return json_build_object('status', 404, 'body', json_build_object('error', 'not_found',
                                 'message', 'That entry is no longer on the ballot.'));
    end if;
    if v_entry.week_start <> public.photo_contest_week(now()) then
        return public.photo_contest_refusal(409, 'week_closed');
    end if;
    if v_entry.user_id = auth.uid() then
        return public.photo_contest_refusal(403, 'own_entry');
    end if;
    insert into public.photo_contest_votes (week_start, user_id, entry_id)
    values (v_entry.week_start, auth.uid(), v_entry.id)
    on conflict (week_start, user_id) do update set entry_id = excluded.entry_id;
    return json_build_object('status', 200, 'body', json_build_object('ok', true));
end $$;

-- Face-Offs: two sides, one vote per member (which may move while the face-off is open), and
-- arguments written for the side the member voted for. Staff tools settle a face-off by setting its
-- status to anything but "open".
create table public.fights (
    id uuid primary key default gen_random_uuid(),
    category text not null check (category in ('steel', 'brand', 'model', 'mechanism', 'freeform')),
    angle text,
    side_a jsonb not null,
    side_b jsonb not null,
    status text not null default 'open',
    created_by uuid references auth.users (id) on delete set null,
    created_at timestamptz not null default clock_timestamp()
);
alter table public.fights enable row level security;
grant all on public.fights to service_role;

create table public.fight_votes (
    fight_id uuid not null references public.fights (id) on delete cascade,
    user_id uuid not null references auth.users (id) on delete cascade,
    side text not null check (side in ('a', 'b')),
    primary key (fight_id, user_id)
);
alter table public.fight_votes enable row level security;
grant all on public.fight_votes to service_role;

create table public.fight_arguments (
    id uuid primary key default gen_random_uuid(),
    fight_id uuid not null references public.fights (id) on delete cascade,
    user_id uuid not null references auth.users (id) on delete cascade,
    side text not null check (side in ('a', 'b')),
    body text not null check (length(body) between 1 and 1000),
    created_at timestamptz not null default clock_timestamp()
);
create index fight_arguments_fight_idx on public.fight_arguments (fight_id);
alter table public.fight_arguments enable row level security;
grant all on public.fight_arguments to service_role;

create table public.fight_argument_upvotes (
    argument_id uuid not null references public.fight_arguments (id) on delete cascade,
    user_id uuid not null references auth.users (id) on delete cascade,
    primary key (argument_id, user_id)
);
alter table public.fight_argument_upvotes enable row level security;
grant all on public.fight_argument_upvotes to service_role;

-- Three flags from other members hide an argument from everyone but its author.
create table public.fight_argument_flags (
    argument_id uuid not null references public.fight_arguments (id) on delete cascade,
    user_id uuid not null references auth.users (id) on delete cascade,
    created_at timestamptz not null default now(),
    primary key (argument_id, user_id)
);
alter table public.fight_argument_flags enable row level security;
grant all on public.fight_argument_flags to service_role;

create function public.fight_row(p_fight public.fights) returns jsonb
language sql stable security definer set search_path = public as $$
    select jsonb_build_object(
        'id', p_fight.id, 'category', p_fight.category, 'angle', p_fight.angle,
        'side_a_label', p_fight.side_a ->> 'label', 'side_b_label', p_fight.side_b ->> 'label',
        'votes_a', (select count(*) from public.fight_votes v where v.fight_id = p_fight.id and v.side = 'a'),
        'votes_b', (select count(*) from public.fight_votes v where v.fight_id = p_fight.id and v.side = 'b'),
        'arg_count', (select count(*) from public.fight_arguments g where g.fight_id = p_fight.id),
        'status', p_fight.status, 'created_at', p_fight.created_at)
$$;

-- "hot": the most votes and arguments; "close": the smallest lead; anything else: the newest first.
create function public.fights_list(p_sort text, p_category text, p_limit integer, p_offset integer, p_state text)
returns json
language sql stable security definer set search_path = public as $$
    with counted as (
        select f.id, f.created_at, public.fight_row(f) as row,
               (select count(*) from public.fight_votes v where v.fight_id = f.id and v.side = 'a') as a,
               (select count(*) from public.fight_votes v where v.fight_id = f.id and v.side = 'b') as b,
               (select count(*) from public.fight_arguments g where g.fight_id = f.id) as args
        from public.fights f
        where (coalesce(p_category, 'all') = 'all' or f.category = p_category)
          and case when p_state = 'archived' then f.status <> 'open' else f.status = 'open' end
    ), ranked as (
        select c.row, row_number() over (order by
                   case when p_sort = 'hot' then -(c.a + c.b + 2 * c.args) end,
                   case when p_sort = 'close' then abs(c.a - c.b) end,
                   case when p_sort = 'close' then -(c.a + c.b) end,
                   c.created_at desc, c.id) as n
        from counted c
    )
    select coalesce(json_agg(r.row order by r.n), '[]'::json)
    from ranked r
    where r.n > greatest(coalesce(p_offset, 0), 0)
      and r.n <= greatest(coalesce(p_offset, 0), 0) + least(greatest(coalesce(p_limit, 24), 0), 100)
$$;
grant execute on function public.fights_list(text, text, integer, integer, text) to anon, authenticated;

create function public.fight_detail(p_fight_id text) returns json
language sql stable security definer set search_path = public as $$
    select coalesce(json_agg(public.fight_row(f) || jsonb_build_object('my_side',
               (select v.side from public.fight_votes v where v.fight_id = f.id and v.user_id = auth.uid()))),
           '[]'::json)
    from public.fights f where f.id::text = p_fight_id
$$;
grant execute on function public.fight_detail(text) to anon, authenticated;

-- The best-liked first; the author is named only when their profile is public.
create function public.list_fight_arguments(p_fight_id text) returns json
language sql stable security definer set search_path = public as $$
    select coalesce(json_agg(row_to_json(r) order by r.score desc, r.created_at, r.id), '[]'::json)
    from (select g.id, g.side, g.body, g.created_at, g.user_id as author_id,
                 (select count(*) from public.fight_argument_upvotes u where u.argument_id = g.id) as score,
                 exists (select 1 from public.fight_argument_upvotes u
                         where u.argument_id = g.id and u.user_id = auth.uid()) as i_upvoted,
                 case when p.is_public then p.display_name end as display_name,
                 case when p.is_public then p.handle end as handle
          from public.fight_arguments g
          left join public.profiles p on p.id = g.user_id
          where g.fight_id::text = p_fight_id
            and (g.user_id = auth.uid()
                 or (select count(*) from public.fight_argument_flags x where x.argument_id = g.id) < 3)) r
$$;
grant execute on function public.list_fight_arguments(text) to anon, authenticated;

create function public.fight_refusal(p_status integer, p_code text, p_message text) returns json
language sql immutable as $$
    select json_build_object('status', p_status, 'body', json_build_object('error', p_code, 'message', p_message))
$$;

create function public.fight_create(p_category text, p_angle text, p_side_a text, p_side_b text) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_a text := trim(coalesce(p_side_a, ''));
    v_b text := trim(coalesce(p_side_b, ''));
    v_angle text := nullif(trim(coalesce(p_angle, '')), '');
    v_id uuid;
begin
    if auth.uid() is null then
        return public.fight_refusal(401, 'unauthorized', 'Sign in to continue.');
    end if;
    if coalesce(p_category, '') not in ('steel', 'brand', 'model', 'mechanism', 'freeform') then
        return public.fight_refusal(400, 'invalid_category', 'Pick a category for the face-off.');
    end if;
    if v_a = '' or v_b = '' then
        return public.fight_refusal(400, 'invalid_sides', 'Name both sides.');
    end if;
    if length(v_a) > 80 or length(v_b) > 80 or length(coalesce(v_angle, '')) > 120 then
        return public.fight_refusal(400, 'too_long', 'Keep sides under 80 characters and the angle under 120.');
    end if;
    if lower(v_a) = lower(v_b) then
        return public.fight_refusal(400, 'same_sides', 'The two sides must differ.');
    end if;
    insert into public.fights (category, angle, side_a, side_b, created_by)
    values (p_category, v_angle,
            jsonb_build_object('kind', p_category, 'key', v_a, 'label', v_a),
            jsonb_build_object('kind', p_category, 'key', v_b, 'label', v_b), auth.uid())
    returning id into v_id;
    return json_build_object('status', 200, 'body', json_build_object('id', v_id));
end $$;

-- The face-off an action is about, or the refusal: none, or settled.
create function public.fight_open(p_fight_id text) returns json
language sql stable security definer set search_path = public as $$
    select case
        when auth.uid() is null then public.fight_refusal(401, 'unauthorized', 'Sign in to continue.')
        when not exists (select 1 from public.fights f where f.id::text = p_fight_id) then
            public.fight_refusal(404, 'not_found', 'That face-off is gone.')
        when exists (select 1 from public.fights f where f.id::text = p_fight_id and f.status <> 'open') then
            public.fight_refusal(409, 'fight_closed', 'This face-off is settled.')
    end
$$;

create function public.fight_vote(p_fight_id text, p_side text) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_refusal json := public.fight_open(p_fight_id);
begin
    if v_refusal is not null then
        return v_refusal;
    end if;
    if coalesce(p_side, '') not in ('a', 'b') then
        return public.fight_refusal(400, 'invalid_side', 'Vote for side a or b.');
    end if;
    insert into public.fight_votes (fight_id, user_id, side)
    select f.id, auth.uid(), p_side from public.fights f where f.id::text = p_fight_id
    on conflict (fight_id, user_id) do update set side = excluded.side;
    return json_build_object('status', 200, 'body', json_build_object('ok', true, 'side', p_side));
end $$;

-- An argument argues the side its author voted for.
create function public.fight_argue(p_fight_id text, p_body text) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_refusal json := public.fight_open(p_fight_id);
    v_body text := trim(coalesce(p_body, ''));
    v_vote public.fight_votes;
    v_id uuid;
begin
    if v_refusal is not null then
        return v_refusal;
    end if;
    if v_body = '' or length(v_body) > 1000 then
        return public.fight_refusal(400, 'invalid_body', 'Write an argument of up to 1000 characters.');
    end if;
    select v.* into v_vote from public.fight_votes v join public.fights f on f.id = v.fight_id
    where f.id::text = p_fight_id and v.user_id = auth.uid();
    if not found then
        return public.fight_refusal(409, 'vote_first', 'Vote for a side before you argue.');
    end if;
    insert into public.fight_arguments (fight_id, user_id, side, body)
    values (v_vote.fight_id, auth.uid(), v_vote.side, v_body)
    returning id into v_id;
    return json_build_object('status', 200, 'body', json_build_object('ok', true, 'id', v_id));
end $$;

create function public.fight_toggle_upvote(p_argument_id text) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_argument public.fight_arguments;
    v_upvoted boolean;
begin
    if auth.uid() is null then
        return public.fight_refusal(401, 'unauthorized', 'Sign in to continue.');
    end if;
    select * into v_argument from public.fight_arguments where id::text = p_argument_id;
    if not found then
        return public.fight_refusal(404, 'not_found', 'That argument is gone.');
    end if;
    if v_argument.user_id = auth.uid() then
        return public.fight_refusal(403, 'own_argument', 'You can''t upvote your own argument.');
    end if;
    delete from public.fight_argument_upvotes where argument_id = v_argument.id and user_id = auth.uid();
    v_upvoted := not found;
    if v_upvoted then
        insert into public.fight_argument_upvotes (argument_id, user_id) values (v_argument.id, auth.uid());
    end if;
    return json_build_object('status', 200, 'body', json_build_object('upvoted', v_upvoted));
end $$;

create function public.fight_flag(p_argument_id text) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_argument public.fight_arguments;
begin
    if auth.uid() is null then
        return public.fight_refusal(401, 'unauthorized', 'Sign in to continue.');
    end if;
    select * into v_argument from public.fight_arguments where id::text = p_argument_id;
    if not found then
        return public.fight_refusal(404, 'not_found', 'That argument is gone.');
    end if;
    if v_argument.user_id <> auth.uid() then
        insert into public.fight_argument_flags (argument_id, user_id) values (v_argument.id, auth.uid())
        on conflict do nothing;
    end if;
    return json_build_object('status', 200, 'body', json_build_object('ok', true));
end $$;

-- The web API's contest and fight paths run these as the caller.
grant execute on function public.photo_contest_enter(text), public.photo_contest_withdraw(),
    public.photo_contest_vote(text), public.fight_create(text, text, text, text),
    public.fight_vote(text, text), public.fight_argue(text, text), public.fight_toggle_upvote(text),
    public.fight_flag(text) to authenticated;
