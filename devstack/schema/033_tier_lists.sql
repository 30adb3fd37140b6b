-- SPDX-License-Identifier: GPL-3.0-or-later
-- Tier boards of the live studio: one row per board, owner-only, with the server's share and view
-- tokens and a version that moves on every write; the public reads by share token, the placement
-- that checks the expected version, and the audience votes (filled by SQL in tests: the ballot page
-- is the site's), their reveals and their pruning.

-- A board version: UTC, always six fraction digits, so that every answer (rows, procedures, events)
-- carries one text form and text order is time order.
create function public.tier_version_of(t timestamptz) returns text
language sql immutable set search_path = public as $$
    select to_char(t at time zone 'utc', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"')
$$;

-- The next version after `previous`: now, but always later than what was there.
create function public.tier_next_version(previous text) returns text
language sql volatile set search_path = public as $$
    select public.tier_version_of(greatest(clock_timestamp(),
                                           coalesce(previous::timestamptz, '-infinity'::timestamptz)
                                               + interval '1 microsecond'))
$$;

create function public.tier_new_token() returns text
language sql volatile as $$
    select replace(gen_random_uuid()::text, '-', '')
$$;
-- The board's column defaults and its guard call these as the member.
grant execute on function public.tier_version_of(timestamptz), public.tier_next_version(text),
    public.tier_new_token() to authenticated;

create table public.live_tier_lists (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    title text not null default '',
    tiers jsonb not null default '[]'::jsonb,
    items jsonb not null default '[]'::jsonb,
    config jsonb not null default '{}'::jsonb,
    share_token text not null unique default public.tier_new_token(),
    view_token text not null unique default public.tier_new_token(),
    updated_at text not null default public.tier_next_version(null),
    constraint live_tier_lists_title_check check (char_length(title) <= 80),
    constraint live_tier_lists_tiers_check check (jsonb_typeof(tiers) = 'array' and jsonb_array_length(tiers) <= 12),
    constraint live_tier_lists_items_check check (jsonb_typeof(items) = 'array' and jsonb_array_length(items) <= 300),
    constraint live_tier_lists_config_check check (jsonb_typeof(config) = 'object'),
    constraint live_tier_lists_share_token_check check (share_token ~ '^[0-9a-f]{32}$'),
    constraint live_tier_lists_view_token_check check (view_token ~ '^[0-9a-f]{32}$')
);
create index live_tier_lists_user_idx on public.live_tier_lists (user_id, updated_at desc);

-- The owner is the caller, the tokens are the server's, and every write is a new version.
create function public.live_tier_lists_guard() returns trigger
language plpgsql set search_path = public as $$
begin
    if tg_op = 'INSERT' then
        if auth.uid() is not null then
            new.user_id := auth.uid();
        end if;
        new.share_token := public.tier_new_token();
        new.view_token := public.tier_new_token();
        new.updated_at := public.tier_next_version(null);
    else
        new.id := old.id;
        new.user_id := old.user_id;
        new.share_token := old.share_token;
        new.view_token := old.view_token;
        new.updated_at := public.tier_next_version(old.updated_at);
    end if;
    return new;
end;
$$;
create trigger live_tier_lists_guard before insert or update on public.live_tier_lists
    for each row execute function public.live_tier_lists_guard();

alter table public.live_tier_lists enable row level security;
create policy live_tier_lists_own_select on public.live_tier_lists for select to authenticated
    using (user_id = auth.uid());
create policy live_tier_lists_own_insert on public.live_tier_lists for insert to authenticated
    with check (user_id = auth.uid());
create policy live_tier_lists_own_update on public.live_tier_lists for update to authenticated
    using (user_id = auth.uid()) with check (user_id = auth.uid());
create policy live_tier_lists_own_delete on public.live_tier_lists for delete to authenticated
    using (user_id = auth.uid());
grant select, insert, update, delete on public.live_tier_lists to authenticated;
grant all on public.live_tier_lists to service_role;

-- Room voting per board: whether it is open and the piece the room votes on.
create table public.live_tier_voting (
    list_id uuid primary key references public.live_tier_lists (id) on delete cascade,
    enabled boolean not null default false,
    result_mode text not null default 'reveal',
    active_item_id text,
    updated_at text not null default public.tier_next_version(null)
);
-- One ballot per voter and piece; the piece's photo as it was when the vote was cast.
create table public.live_tier_votes (
    list_id uuid not null references public.live_tier_lists (id) on delete cascade,
    item_id text not null,
    voter text not null,
    tier integer not null check (tier between 0 and 11),
    item_image text,
    created_at timestamptz not null default clock_timestamp(),
    primary key (list_id, item_id, voter)
);
-- The frozen result of a revealed piece.
create table public.live_tier_reveals (
    list_id uuid not null references public.live_tier_lists (id) on delete cascade,
    item_id text not null,
    counts jsonb not null,
    winner_tiers jsonb not null,
    total integer not null,
    revealed_at text not null,
    primary key (list_id, item_id)
);
-- Read and written only through the procedures below.
alter table public.live_tier_voting enable row level security;
alter table public.live_tier_votes enable row level security;
alter table public.live_tier_reveals enable row level security;
grant all on public.live_tier_voting, public.live_tier_votes, public.live_tier_reveals to service_role;

-- The board of a share token; with `for_owner`, only when the caller owns it (42501 otherwise).
create function public.tier_board_of(p_token text, for_owner boolean) returns public.live_tier_lists
language plpgsql stable security definer set search_path = public as $$
declare
    board public.live_tier_lists;
begin
    select * into board from public.live_tier_lists where share_token = p_token;
    if not found then
        return null;
    end if;
    if for_owner and (auth.uid() is null or board.user_id <> auth.uid()) then
        raise exception 'That board is not yours.' using errcode = '42501';
    end if;
    return board;
end;
$$;
revoke all on function public.tier_board_of(text, boolean) from public;

create function public.get_public_tier_list(p_token text) returns jsonb
language sql stable security definer set search_path = public as $$
    select coalesce(
        (select jsonb_build_array(jsonb_build_object('title', title, 'tiers', tiers, 'items', items,
                                                     'config', config, 'updated_at', updated_at))
         from public.live_tier_lists where share_token = p_token),
        '[]'::jsonb)
$$;

create function public.get_public_tier_list_version(p_token text) returns text
language sql stable security definer set search_path = public as $$
    select updated_at from public.live_tier_lists where share_token = p_token
$$;

-- The placement: refused with the current pieces unless `p_expect_version` names the board's
-- version as an instant; otherwise the piece moves as the app's placeItem moves it (others of its
-- source and target buckets renumbered in order, the slot clamped), and the answer is the new
-- version with the row and slot used. A row past the board is the tray.
create function public.place_tier_item(p_token text, p_item_id text, p_tier integer, p_index integer,
                                       p_expect_version text) returns jsonb
language plpgsql volatile security definer set search_path = public as $$
declare
    board public.live_tier_lists;
    expected timestamptz;
    target integer := p_tier;
    source_key text;
    target_key text;
    slot integer;
    moved jsonb;
    stored text;
begin
    board := public.tier_board_of(p_token, true);
    if board.id is null then
        return null;
    end if;
    perform 1 from public.live_tier_lists where id = board.id for update;
    select * into board from public.live_tier_lists where id = board.id;
    begin
        expected := p_expect_version::timestamptz;
    exception when others then
        expected := null;
    end;
    if expected is null or expected <> board.updated_at::timestamptz then
        return jsonb_build_object('version', board.updated_at, 'items', board.items);
    end if;
    if target is not null and (target < 0 or target >= jsonb_array_length(board.tiers)) then
        target := null;
    end if;
    target_key := coalesce(target::text, 'tray');
    select case when jsonb_typeof(e.value -> 'tier') = 'number' then (e.value -> 'tier')::text else 'tray' end
    into source_key
    from jsonb_array_elements(board.items) with ordinality e where e.value ->> 'id' = p_item_id
    order by e.ordinality limit 1;
    if source_key is null then
        return jsonb_build_object('version', board.updated_at, 'items', board.items);
    end if;

    with pieces as (
        select e.value as item, e.ordinality as pos,
               case when jsonb_typeof(e.value -> 'tier') = 'number' then (e.value -> 'tier')::text else 'tray' end
                   as bucket,
               case when jsonb_typeof(e.value -> 'order') = 'number' then (e.value ->> 'order')::numeric
                    else e.ordinality end as sort_key
        from jsonb_array_elements(board.items) with ordinality e
    ), others as (
        select pos, bucket,
               row_number() over (partition by bucket order by sort_key, pos) - 1 as rank
        from pieces
        where (item ->> 'id') is distinct from p_item_id and bucket in (source_key, target_key)
    )
    select greatest(0, least(p_index, (select count(*) from others where bucket = target_key)::integer))
    into slot;

    with pieces as (
        select e.value as item, e.ordinality as pos,
               case when jsonb_typeof(e.value -> 'tier') = 'number' then (e.value -> 'tier')::text else 'tray' end
                   as bucket,
               case when jsonb_typeof(e.value -> 'order') = 'number' then (e.value ->> 'order')::numeric
                    else e.ordinality end as sort_key
        from jsonb_array_elements(board.items) with ordinality e
    ), others as (
        select pos, bucket,
               row_number() over (partition by bucket order by sort_key, pos) - 1 as rank
        from pieces
        where (item ->> 'id') is distinct from p_item_id and bucket in (source_key, target_key)
    )
    select jsonb_agg(
               case
                   when (p.item ->> 'id') = p_item_id then
                       p.item || jsonb_build_object('tier', to_jsonb(target), 'order', slot)
                   when o.pos is null then p.item
                   when o.bucket = target_key then
                       p.item || jsonb_build_object('order', case when o.rank < slot then o.rank else o.rank + 1 end)
                   else p.item || jsonb_build_object('order', o.rank)
               end order by p.pos)
    into moved
    from pieces p left join others o on o.pos = p.pos;

    update public.live_tier_lists set items = coalesce(moved, '[]'::jsonb) where id = board.id
        returning updated_at into stored;
    return jsonb_build_object('version', stored, 'accepted_tier', to_jsonb(target), 'accepted_index', slot);
end;
$$;

create function public.get_tier_vote_tallies(p_share_token text) returns jsonb
language plpgsql volatile security definer set search_path = public as $$
declare
    board public.live_tier_lists;
    voting public.live_tier_voting;
begin
    board := public.tier_board_of(p_share_token, false);
    if board.id is null then
        return null;
    end if;
    select * into voting from public.live_tier_voting where list_id = board.id;
    return jsonb_build_object(
        'enabled', coalesce(voting.enabled, false),
        'activeItemId', voting.active_item_id,
        'resultMode', coalesce(voting.result_mode, 'reveal'),
        'updatedAt', voting.updated_at,
        'tallies', coalesce((select jsonb_agg(jsonb_build_object('itemId', item_id, 'tier', tier, 'votes', n)
                                              order by item_id, tier)
                             from (select item_id, tier, count(*)::integer as n from public.live_tier_votes
                                   where list_id = board.id group by item_id, tier) t), '[]'::jsonb),
        'reveals', coalesce((select jsonb_agg(jsonb_build_object('itemId', item_id, 'counts', counts,
                                                                 'winnerTiers', winner_tiers,
                                                                 'revealedAt', revealed_at, 'total', total)
                                              order by item_id)
                             from public.live_tier_reveals where list_id = board.id), '[]'::jsonb),
        'health', jsonb_build_object(
            'acceptedWrites10s', (select count(*)::integer from public.live_tier_votes
                                  where list_id = board.id and created_at > clock_timestamp() - interval '10 seconds'),
            'newVoters10s', (select count(*)::integer from (
                                 select voter from public.live_tier_votes where list_id = board.id
                                 group by voter having min(created_at) > clock_timestamp() - interval '10 seconds') v)));
end;
$$;

create function public.set_tier_voting(p_share_token text, p_enabled boolean, p_result_mode text)
returns void language plpgsql volatile security definer set search_path = public as $$
declare
    board public.live_tier_lists;
begin
    board := public.tier_board_of(p_share_token, true);
    if board.id is null then
        return;
    end if;
    insert into public.live_tier_voting (list_id, enabled, result_mode)
    values (board.id, p_enabled, coalesce(p_result_mode, 'reveal'))
    on conflict (list_id) do update
        set enabled = excluded.enabled, result_mode = excluded.result_mode,
            updated_at = public.tier_next_version(live_tier_voting.updated_at);
end;
$$;

-- Freezes the room's pick of a piece; 'tier_vote_stale_piece' when the piece left the board or its
-- photo changed after votes were cast.
create function public.reveal_tier_vote(p_share_token text, p_item_id text) returns boolean
language plpgsql volatile security definer set search_path = public as $$
declare
    board public.live_tier_lists;
    image text;
    counts jsonb;
    top integer;
    all_votes integer;
begin
    board := public.tier_board_of(p_share_token, true);
    if board.id is null then
        return null;
    end if;
    select e.value ->> 'imageUrl' into image from jsonb_array_elements(board.items) e
    where e.value ->> 'id' = p_item_id limit 1;
    if image is null or exists (select 1 from public.live_tier_votes
                                where list_id = board.id and item_id = p_item_id
                                  and item_image is distinct from image) then
        raise exception 'tier_vote_stale_piece' using errcode = 'P0001';
    end if;
    select coalesce(jsonb_object_agg(tier::text, n), '{}'::jsonb), coalesce(max(n), 0), coalesce(sum(n), 0)
    into counts, top, all_votes
    from (select tier, count(*)::integer as n from public.live_tier_votes
          where list_id = board.id and item_id = p_item_id group by tier) t;
    insert into public.live_tier_reveals (list_id, item_id, counts, winner_tiers, total, revealed_at)
    values (board.id, p_item_id, counts,
            coalesce((select jsonb_agg(key::integer order by key::integer) from jsonb_each(counts)
                      where top > 0 and value::integer = top), '[]'::jsonb),
            all_votes, public.tier_version_of(clock_timestamp()))
    on conflict (list_id, item_id) do update
        set counts = excluded.counts, winner_tiers = excluded.winner_tiers, total = excluded.total,
            revealed_at = excluded.revealed_at;
    return true;
end;
$$;

create function public.reset_tier_vote_piece(p_share_token text, p_item_id text) returns void
language plpgsql volatile security definer set search_path = public as $$
declare
    board public.live_tier_lists;
begin
    board := public.tier_board_of(p_share_token, true);
    delete from public.live_tier_votes where list_id = board.id and item_id = p_item_id;
    delete from public.live_tier_reveals where list_id = board.id and item_id = p_item_id;
end;
$$;

create function public.reset_all_tier_votes(p_share_token text) returns void
language plpgsql volatile security definer set search_path = public as $$
declare
    board public.live_tier_lists;
begin
    board := public.tier_board_of(p_share_token, true);
    delete from public.live_tier_votes where list_id = board.id;
    delete from public.live_tier_reveals where list_id = board.id;
end;
$$;

-- Drops the votes and reveals of pieces that are no longer on the board.
create function public.prune_tier_votes(p_share_token text) returns void
language plpgsql volatile security definer set search_path = public as $$
declare
    board public.live_tier_lists;
begin
    board := public.tier_board_of(p_share_token, true);
    delete from public.live_tier_votes v where v.list_id = board.id
        and not exists (select 1 from jsonb_array_elements(board.items) e where e.value ->> 'id' = v.item_id);
    delete from public.live_tier_reveals r where r.list_id = board.id
        and not exists (select 1 from jsonb_array_elements(board.items) e where e.value ->> 'id' = r.item_id);
end;
$$;

-- Published pages: a snapshot of the board under its slug.
create table public.live_tier_published (
    slug text primary key,
    list_id uuid not null references public.live_tier_lists (id) on delete cascade,
    user_id uuid not null references auth.users (id) on delete cascade,
    board jsonb not null,
    include_room_picks boolean not null,
    published_at timestamptz not null default now()
);
alter table public.live_tier_published enable row level security;
grant all on public.live_tier_published to service_role;

revoke all on function public.get_public_tier_list(text), public.get_public_tier_list_version(text),
    public.place_tier_item(text, text, integer, integer, text), public.get_tier_vote_tallies(text),
    public.set_tier_voting(text, boolean, text), public.reveal_tier_vote(text, text),
    public.reset_tier_vote_piece(text, text), public.reset_all_tier_votes(text),
    public.prune_tier_votes(text) from public;
grant execute on function public.get_public_tier_list(text), public.get_public_tier_list_version(text),
    public.get_tier_vote_tallies(text) to anon, authenticated, service_role;
grant execute on function public.place_tier_item(text, text, integer, integer, text),
    public.set_tier_voting(text, boolean, text), public.reveal_tier_vote(text, text),
    public.reset_tier_vote_piece(text, text), public.reset_all_tier_votes(text),
    public.prune_tier_votes(text) to authenticated, service_role;
