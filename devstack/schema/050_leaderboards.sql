-- SPDX-License-Identifier: GPL-3.0-or-later
-- The leaderboards: members ranked by their collections and their activity, over everyone with a
-- public profile (scope "global") or over the caller and their accepted friends ("friends"). A
-- member takes part with at least one item that counts: not deleted, not sold, not excluded from the
-- leaderboards. Ranks share places on equal metrics; the caller is always in their own scope.

create function public.leaderboard_scope_members(p_scope text) returns setof uuid
language plpgsql stable security definer set search_path = public as $$
begin
    if p_scope = 'friends' then
        return query
            select auth.uid() where auth.uid() is not null
            union
            select case when f.requester_id = auth.uid() then f.addressee_id else f.requester_id end
            from public.friendships f
            where f.status = 'accepted' and auth.uid() in (f.requester_id, f.addressee_id);
    elsif p_scope = 'global' then
        return query
            select p.id from public.profiles p where p.is_public
            union
            select auth.uid() where auth.uid() is not null;
    else
        raise exception 'unknown leaderboard scope %', p_scope using errcode = '22023';
    end if;
end $$;

-- Every taking-part member's metrics. "fastest" is a fraction (the last 30 days' items over the
-- older ones), "streak" the run of UTC weeks with a new item up to this week or the last, "mover"
-- the last 7 days' items, "wins" the settled face-offs whose leading side had the member's vote.
create function public.leaderboard_metrics()
returns table (user_id uuid, item_count bigint, score numeric, hottest numeric, fastest numeric, streak numeric,
               mover numeric, wins numeric, value numeric, brands numeric, avgprice numeric)
language sql stable security definer set search_path = public as $$
    with items as (
        select k.* from public.knives k
        where k.deleted_at is null and k.sold_at is null and not k.exclude_from_leaderboard
    ), per_member as (
        select i.user_id,
               count(*) as item_count,
               count(distinct i.category) as categories,
               count(distinct lower(trim(i.brand))) filter (where trim(i.brand) <> '') as brands,
               coalesce(sum(coalesce(i.current_value, i.purchase_price, 0) * i.quantity), 0) as value,
               avg(i.purchase_price) as avgprice,
               count(*) filter (where i.created_at >= date_trunc('month', now() at time zone 'UTC')
                                                     at time zone 'UTC') as this_month,
               count(*) filter (where i.created_at >= now() - interval '30 days') as last_30,
               count(*) filter (where i.created_at >= now() - interval '7 days') as last_7
        from items i group by i.user_id
    ), weeks as (
        select distinct i.user_id, public.photo_contest_week(i.created_at) as week from items i
    ), runs as (
        select w.user_id, w.week,
               w.week - (row_number() over (partition by w.user_id order by w.week))::integer * 7 as run
        from weeks w
    ), streaks as (
        select r.user_id, count(*) as weeks
        from runs r
        where r.run = (select r2.run from runs r2 where r2.user_id = r.user_id
                       and r2.week >= public.photo_contest_week(now()) - 7
                       order by r2.week desc limit 1)
        group by r.user_id
    ), won as (
        select v.user_id, count(*) as wins
        from public.fight_votes v join public.fights f on f.id = v.fight_id
        where f.status <> 'open'
          and (select count(*) filter (where x.side = v.side) > count(*) filter (where x.side <> v.side)
               from public.fight_votes x where x.fight_id = f.id)
        group by v.user_id
    )
    select m.user_id, m.item_count,
           m.item_count * 10 + m.categories * 25 + m.brands * 5 + floor(m.value / 100),
           m.this_month,
           round(m.last_30::numeric / greatest(m.item_count - m.last_30, 1), 4),
           coalesce(s.weeks, 0), m.last_7, coalesce(w.wins, 0), m.value, m.brands, round(m.avgprice, 2)
    from per_member m
    left join streaks s on s.user_id = m.user_id
    left join won w on w.user_id = m.user_id
$$;

-- The ranked rows of one board in one scope, best first.
create function public.leaderboard_ranked(p_board text, p_scope text)
returns table (user_id uuid, rank bigint, total bigint, metric numeric, score numeric, item_count bigint)
language plpgsql stable security definer set search_path = public as $$
begin
    if p_board not in ('score', 'hottest', 'fastest', 'streak', 'mover', 'wins', 'value', 'brands', 'avgprice') then
        raise exception 'unknown leaderboard %', p_board using errcode = '22023';
    end if;
    return query
        with scoped as (
            select m.*, case p_board
                            when 'score' then m.score when 'hottest' then m.hottest when 'fastest' then m.fastest
                            when 'streak' then m.streak when 'mover' then m.mover when 'wins' then m.wins
                            when 'value' then m.value when 'brands' then m.brands else m.avgprice
                        end as board_metric
            from public.leaderboard_metrics() m
            where m.user_id in (select public.leaderboard_scope_members(p_scope))
        )
        select s.user_id, rank() over (order by s.board_metric desc), count(*) over (), s.board_metric, s.score,
               s.item_count
        from scoped s where s.board_metric is not null;
end $$;

create function public.leaderboard_rows(p_board text, p_scope text, p_limit integer) returns json
language sql stable security definer set search_path = public as $$
    select coalesce(json_agg(json_strip_nulls(json_build_object(
               'rank', r.rank, 'total', r.total,
               'metric', case when p_board <> 'score' then r.metric end,
               'score', r.score, 'item_count', r.item_count, 'handle', p.handle, 'display_name', p.display_name,
               'avatar_url', p.avatar_url, 'avatar_source', p.avatar_source, 'email_hash', p.email_hash))
           order by r.rank, r.user_id), '[]'::json)
    from (select * from public.leaderboard_ranked(p_board, p_scope) x
          order by x.rank, x.user_id limit least(greatest(coalesce(p_limit, 50), 0), 100)) r
    join public.profiles p on p.id = r.user_id
$$;

-- The Collection Score board: its rows carry the score alone.
create function public.leaderboard(p_scope text, p_limit integer) returns json
language sql stable security definer set search_path = public as $$
    select public.leaderboard_rows('score', p_scope, p_limit)
$$;
grant execute on function public.leaderboard(text, integer) to authenticated;

create function public.leaderboard_board(p_category text, p_scope text, p_limit integer) returns json
language sql stable security definer set search_path = public as $$
    select public.leaderboard_rows(p_category, p_scope, p_limit)
$$;
grant execute on function public.leaderboard_board(text, text, integer) to authenticated;

-- The caller's own place over everyone: no row while none of their items counts.
create function public.my_collection_rank() returns json
language sql stable security definer set search_path = public as $$
    select coalesce(json_agg(json_build_object('rank', r.rank, 'total', r.total, 'score', r.score,
                                               'item_count', r.item_count)), '[]'::json)
    from public.leaderboard_ranked('score', 'global') r where r.user_id = auth.uid()
$$;
grant execute on function public.my_collection_rank() to authenticated;

create function public.my_board_rank(p_category text) returns json
language sql stable security definer set search_path = public as $$
    select coalesce(json_agg(json_build_object('rank', r.rank, 'total', r.total, 'metric', r.metric,
                                               'item_count', r.item_count)), '[]'::json)
    from public.leaderboard_ranked(p_category, 'global') r where r.user_id = auth.uid()
$$;
grant execute on function public.my_board_rank(text) to authenticated;
