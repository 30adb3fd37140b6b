-- SPDX-License-Identifier: GPL-3.0-or-later
-- The official giveaways as staff run them: the giveaways, their entries, the winners' claims, the
-- recorded prize costs and the winners' linked video channels. Read and written only through the web
-- API's staff paths (as the service), so members get no grants here.

create table public.official_giveaways (
    id uuid primary key default gen_random_uuid(),
    title text not null check (char_length(title) between 1 and 120),
    prize text not null check (char_length(prize) between 1 and 2000),
    prize_value_usd numeric(12, 2) check (prize_value_usd > 0),
    image_url text check (char_length(image_url) <= 2000),
    starts_at timestamptz not null,
    ends_at timestamptz not null check (ends_at > starts_at),
    winner_user_id uuid references auth.users (id) on delete set null,
    winner_name text,
    winner_tickets integer,
    total_tickets integer,
    winner_drawn_at timestamptz,
    claimed_at timestamptz,
    shipped_at timestamptz,
    forfeited_at timestamptz,
    canceled_at timestamptz,
    archived_at timestamptz,
    tracking text check (char_length(tracking) <= 200),
    created_at timestamptz not null default now()
);
create index official_giveaways_created_idx on public.official_giveaways (created_at desc, id);

create table public.official_giveaway_entries (
    id uuid primary key default gen_random_uuid(),
    giveaway_id uuid not null references public.official_giveaways (id) on delete cascade,
    user_id uuid not null references auth.users (id) on delete cascade,
    tickets integer not null check (tickets > 0),
    -- Set for a mailed-in entry: one letter is recorded once, however often staff retry.
    receipt_id text,
    created_at timestamptz not null default now(),
    unique (giveaway_id, receipt_id)
);
create index official_giveaway_entries_giveaway_idx on public.official_giveaway_entries (giveaway_id);
-- A member's entry in the app is one row per giveaway, however often they enter; mailed-in letters
-- (with their receipt) are rows of their own.
create unique index official_giveaway_entries_one_per_member on public.official_giveaway_entries
    (giveaway_id, user_id) where receipt_id is null;

create table public.official_giveaway_claims (
    giveaway_id uuid primary key references public.official_giveaways (id) on delete cascade,
    shipping jsonb not null,
    attested_18 boolean not null default false,
    created_at timestamptz not null default now()
);

create table public.official_giveaway_costs (
    giveaway_id uuid primary key references public.official_giveaways (id) on delete cascade,
    cost_cents bigint not null check (cost_cents between 0 and 10000000)
);

create table public.youtube_connections (
    user_id uuid primary key references auth.users (id) on delete cascade,
    channel_id text,
    channel_title text,
    connected_at timestamptz
);

alter table public.official_giveaways enable row level security;
alter table public.official_giveaway_entries enable row level security;
alter table public.official_giveaway_claims enable row level security;
alter table public.official_giveaway_costs enable row level security;
alter table public.youtube_connections enable row level security;
grant all on public.official_giveaways, public.official_giveaway_entries, public.official_giveaway_claims,
    public.official_giveaway_costs, public.youtube_connections to service_role;

-- One page of a view ('active' or 'archived'), newest first, with the side maps of its rows and the
-- next page's number (null on the last).
create function public.admin_giveaways_page(p_view text, p_page integer, p_size integer) returns json
language sql stable as $$
    with candidates as (
        select g.* from public.official_giveaways g
        where (g.archived_at is not null) = (p_view = 'archived')
        order by g.created_at desc, g.id
        offset greatest(p_page, 0) * p_size limit p_size + 1
    ), shown as (
        select * from candidates order by created_at desc, id limit p_size
    )
    select json_build_object(
        'giveaways', coalesce((select json_agg(to_json(s) order by s.created_at desc, s.id) from shown s), '[]'),
        'counts', coalesce((select json_object_agg(s.id, (select coalesce(sum(e.tickets), 0)
                                                          from public.official_giveaway_entries e
                                                          where e.giveaway_id = s.id)) from shown s), '{}'),
        'claims', coalesce((select json_object_agg(c.giveaway_id, json_build_object(
                                'shipping', c.shipping, 'attested_18', c.attested_18))
                            from public.official_giveaway_claims c join shown s on s.id = c.giveaway_id), '{}'),
        'costs', coalesce((select json_object_agg(c.giveaway_id, c.cost_cents)
                           from public.official_giveaway_costs c join shown s on s.id = c.giveaway_id), '{}'),
        'youtube', coalesce((select json_object_agg(y.user_id, json_build_object(
                                 'channel_id', y.channel_id, 'channel_title', y.channel_title,
                                 'connected_at', y.connected_at))
                             from public.youtube_connections y
                             where y.user_id in (select winner_user_id from shown)), '{}'),
        'next_page', case when (select count(*) from candidates) > p_size then greatest(p_page, 0) + 1 end)
$$;

create function public.admin_giveaway_entrants(p_giveaway uuid, p_include_staff boolean) returns json
language sql stable as $$
    select json_build_object('entrants', coalesce(json_agg(json_build_object(
               'name', coalesce(p.display_name, p.handle, 'DADAV member'), 'handle', p.handle,
               'tickets', t.tickets) order by t.tickets desc, p.handle), '[]'))
    from (select user_id, sum(tickets) as tickets from public.official_giveaway_entries
          where giveaway_id = p_giveaway group by user_id) t
    join public.profiles p on p.id = t.user_id
    where p_include_staff or p.role <> 'admin'
$$;

-- A staff write: p_method 'POST' (create), 'PATCH' (the body's action) or 'DELETE'. Answers
-- {"status": <http status>, "body": <answer>}; every write that changes something is logged.
create function public.admin_giveaway_write(p_actor uuid, p_method text, p_body jsonb) returns json
language plpgsql as $$
declare
    v_id uuid;
    v_action text := coalesce(p_body ->> 'action', '');
    v_row public.official_giveaways;
    v_member uuid;
    v_cost jsonb;
    v_count integer;
begin
    if p_method = 'POST' then
        v_action := 'create';
        insert into public.official_giveaways (title, prize, prize_value_usd, image_url, starts_at, ends_at)
        values (p_body ->> 'title', p_body ->> 'prize', (p_body ->> 'prize_value_usd')::numeric,
                p_body ->> 'image_url', (p_body ->> 'starts_at')::timestamptz, (p_body ->> 'ends_at')::timestamptz)
        returning id into v_id;
    else
        v_id := (p_body ->> 'id')::uuid;
        select * into v_row from public.official_giveaways where id = v_id for update;
        if not found then
            return json_build_object('status', 404, 'body', json_build_object(
                'error', 'not_found', 'message', 'Giveaway not found.'));
        end if;
        if p_method = 'DELETE' then
            v_action := 'delete';
            if v_row.canceled_at is null or v_row.winner_drawn_at is not null then
                return json_build_object('status', 409, 'body', json_build_object(
                    'error', 'not_deletable', 'message', 'Turn the giveaway off before deleting it.'));
            end if;
            delete from public.official_giveaways where id = v_id;
        elsif v_action in ('edit', 'cancel', 'uncancel', 'record_mail_entry')
              and (v_row.winner_drawn_at is not null or v_row.archived_at is not null) then
            return json_build_object('status', 409, 'body', json_build_object(
                'error', 'locked', 'message', 'A drawn or archived giveaway cannot be changed.'));
        elsif v_action = 'edit' then
            update public.official_giveaways set
                title = p_body ->> 'title', prize = p_body ->> 'prize',
                prize_value_usd = (p_body ->> 'prize_value_usd')::numeric, image_url = p_body ->> 'image_url',
                starts_at = (p_body ->> 'starts_at')::timestamptz, ends_at = (p_body ->> 'ends_at')::timestamptz
            where id = v_id;
        elsif v_action = 'cancel' then
            update public.official_giveaways set canceled_at = coalesce(canceled_at, now()) where id = v_id;
        elsif v_action = 'uncancel' then
            update public.official_giveaways set canceled_at = null where id = v_id;
        elsif v_action = 'archive' then
            update public.official_giveaways set archived_at = coalesce(archived_at, now()) where id = v_id;
        elsif v_action = 'restore' then
            update public.official_giveaways set archived_at = null where id = v_id;
        elsif v_action = 'record_mail_entry' then
            if v_row.canceled_at is not null then
                return json_build_object('status', 409, 'body', json_build_object(
                    'error', 'canceled', 'message', 'This giveaway is turned off.'));
            end if;
            select id into v_member from public.profiles where lower(handle) = lower(p_body ->> 'handle');
            if v_member is null then
                return json_build_object('status', 404, 'body', json_build_object(
                    'error', 'member_not_found', 'message', 'No member has this handle.'));
            end if;
            if coalesce(p_body ->> 'receipt_id', '') = '' then
                return json_build_object('status', 400, 'body', json_build_object(
                    'error', 'invalid_request', 'message', 'A receipt ID is required.'));
            end if;
            -- Ten base entries plus two bonus entries; a letter already recorded is not counted again.
            insert into public.official_giveaway_entries (giveaway_id, user_id, tickets, receipt_id)
            values (v_id, v_member, 12, p_body ->> 'receipt_id')
            on conflict (giveaway_id, receipt_id) do nothing;
            get diagnostics v_count = row_count;
            if v_count = 0 then
                return json_build_object('status', 200, 'body', json_build_object('ok', true, 'duplicate', true));
            end if;
        elsif v_action = 'record_claim' then
            if v_row.winner_user_id is null or v_row.claimed_at is not null or v_row.canceled_at is not null
               or v_row.forfeited_at is not null then
                return json_build_object('status', 409, 'body', json_build_object(
                    'error', 'not_claimable', 'message', 'This giveaway has no claim to record.'));
            end if;
            if coalesce((p_body ->> 'over_18')::boolean, false) is not true
               or jsonb_typeof(p_body -> 'shipping') is distinct from 'object' then
                return json_build_object('status', 400, 'body', json_build_object(
                    'error', 'invalid_request', 'message', 'Shipping details and the age attestation are required.'));
            end if;
            insert into public.official_giveaway_claims (giveaway_id, shipping, attested_18)
            values (v_id, p_body -> 'shipping', true);
            update public.official_giveaways set claimed_at = now() where id = v_id;
        elsif v_action = 'send_claim_link' then
            -- Nothing is ever sent from here; the request is only logged.
            if v_row.winner_user_id is null or v_row.claimed_at is not null then
                return json_build_object('status', 409, 'body', json_build_object(
                    'error', 'not_claimable', 'message', 'This giveaway has no claim to send.'));
            end if;
        elsif v_action = 'mark_shipped' then
            if v_row.claimed_at is null then
                return json_build_object('status', 409, 'body', json_build_object(
                    'error', 'not_claimed', 'message', 'The prize has not been claimed.'));
            end if;
            update public.official_giveaways set shipped_at = now(), tracking = nullif(p_body ->> 'tracking', '')
            where id = v_id;
        elsif v_action = 'set_cost' then
            v_cost := p_body -> 'cost_cents';
            if v_cost is null or jsonb_typeof(v_cost) = 'null' then
                delete from public.official_giveaway_costs where giveaway_id = v_id;
            else
                insert into public.official_giveaway_costs (giveaway_id, cost_cents) values (v_id, v_cost::bigint)
                on conflict (giveaway_id) do update set cost_cents = excluded.cost_cents;
            end if;
        else
            return json_build_object('status', 400, 'body', json_build_object(
                'error', 'unknown_action', 'message', 'Unknown giveaway action.'));
        end if;
    end if;
    insert into public.admin_actions (actor_id, event, action, category, target_id)
    values (p_actor, 'giveaway_' || v_action, v_action,
            case when v_action = 'delete' then 'destructive' else 'system' end, v_id::text);
    return json_build_object('status', 200, 'body', json_build_object('ok', true, 'id', v_id));
exception
    when invalid_text_representation or invalid_datetime_format or datetime_field_overflow
         or check_violation or not_null_violation or numeric_value_out_of_range then
        return json_build_object('status', 400, 'body', json_build_object(
            'error', 'invalid_request', 'message', 'The giveaway is not valid.'));
end
$$;

revoke all on function public.admin_giveaways_page(text, integer, integer) from public, anon, authenticated;
revoke all on function public.admin_giveaway_entrants(uuid, boolean) from public, anon, authenticated;
revoke all on function public.admin_giveaway_write(uuid, text, jsonb) from public, anon, authenticated;
grant execute on function public.admin_giveaways_page(text, integer, integer) to service_role;
grant execute on function public.admin_giveaway_entrants(uuid, boolean) to service_role;
grant execute on function public.admin_giveaway_write(uuid, text, jsonb) to service_role;
