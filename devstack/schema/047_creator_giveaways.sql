-- SPDX-License-Identifier: GPL-3.0-or-later
-- Giveaways that members host: the public rows, each member's own entries, the seven procedures of
-- in-app entry and draw, and the web API's post and delete (functions answering {"status", "body"}).

create table public.creator_giveaways (
    id uuid primary key default gen_random_uuid(),
    host_user_id uuid not null references auth.users (id) on delete cascade,
    channel_id text,
    host_name text,
    title text,
    prize text,
    prize_value_usd double precision,
    image_url text,
    url text,
    ships_to text,
    draws_at timestamptz not null,
    entry_mode text not null default 'external' check (entry_mode in ('external', 'dadav')),
    draw_mode text not null default 'host' check (draw_mode in ('host', 'auto')),
    follow_to_enter boolean not null default false,
    host_terms_accepted_at timestamptz,
    draw_in_progress boolean not null default false,
    winner_user_id uuid references auth.users (id) on delete set null,
    winner_name text,
    total_entries integer,
    winner_drawn_at timestamptz,
    announced_at timestamptz,
    reminder_sent_at timestamptz,
    winner_notified_at timestamptz,
    claim_window_hours integer check (claim_window_hours in (24, 48, 72, 168)),
    claim_by timestamptz,
    claimed_at timestamptz,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);
create trigger creator_giveaways_updated_at before update on public.creator_giveaways
    for each row execute function public.set_updated_at();
alter table public.creator_giveaways enable row level security;
create policy creator_giveaways_read on public.creator_giveaways for select using (true);
grant select on public.creator_giveaways to anon, authenticated;
grant all on public.creator_giveaways to service_role;

-- One entry per member; a drawn candidate is marked, and a replaced candidate or winner is excluded
-- from every later draw of that giveaway.
create table public.creator_giveaway_entries (
    giveaway_id uuid not null references public.creator_giveaways (id) on delete cascade,
    user_id uuid not null references auth.users (id) on delete cascade,
    candidate_at timestamptz,
    excluded_at timestamptz,
    created_at timestamptz not null default now(),
    primary key (giveaway_id, user_id)
);
alter table public.creator_giveaway_entries enable row level security;
create policy creator_giveaway_entries_own on public.creator_giveaway_entries
    for select using (user_id = auth.uid());
grant select on public.creator_giveaway_entries to authenticated;
grant all on public.creator_giveaway_entries to service_role;

create function public.creator_giveaway_member_name(p_user uuid) returns text
language sql stable security definer set search_path = public as $$
    select nullif(trim(coalesce(display_name, handle, '')), '') from public.profiles where id = p_user
$$;

create function public.creator_giveaway_refusal(p_reason text) returns json
language sql immutable as $$
    select json_build_object('ok', false, 'reason', p_reason)
$$;

-- The caller runs the giveaway: its host or an admin.
create function public.creator_giveaway_runs(p_row public.creator_giveaways) returns boolean
language sql stable security definer set search_path = public as $$
    select auth.uid() is not null and (p_row.host_user_id = auth.uid() or public.is_admin())
$$;

create function public.creator_giveaway_entry_counts(p_ids text[]) returns json
language sql stable security definer set search_path = public as $$
    select coalesce(json_agg(json_build_object('giveaway_id', g.id, 'entries',
                                               (select count(*) from public.creator_giveaway_entries e
                                                where e.giveaway_id = g.id))), '[]'::json)
    from public.creator_giveaways g where g.id::text = any (coalesce(p_ids, '{}'))
$$;
grant execute on function public.creator_giveaway_entry_counts(text[]) to anon, authenticated;

create function public.enter_creator_giveaway(p_id text) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_row public.creator_giveaways;
begin
    if auth.uid() is null then
        return public.creator_giveaway_refusal('not_signed_in');
    end if;
    if public.caller_barred(false) then
        return public.creator_giveaway_refusal('banned');
    end if;
    select * into v_row from public.creator_giveaways where id::text = p_id;
    if not found or v_row.entry_mode <> 'dadav' or v_row.winner_drawn_at is not null
       or v_row.draw_in_progress or now() >= v_row.draws_at then
        return public.creator_giveaway_refusal('closed');
    end if;
    if v_row.host_user_id = auth.uid() then
        return public.creator_giveaway_refusal('host');
    end if;
    insert into public.creator_giveaway_entries (giveaway_id, user_id) values (v_row.id, auth.uid())
    on conflict do nothing;
    return json_build_object('ok', true);
end $$;
grant execute on function public.enter_creator_giveaway(text) to authenticated;

-- A random entrant who is neither excluded nor already the candidate.
create function public.creator_giveaway_pick(p_giveaway uuid) returns uuid
language sql volatile security definer set search_path = public as $$
    select user_id from public.creator_giveaway_entries
    where giveaway_id = p_giveaway and excluded_at is null and candidate_at is null
    order by random() limit 1
$$;
revoke execute on function public.creator_giveaway_pick(uuid) from public, anon, authenticated;

create function public.creator_giveaway_candidate_json(p_giveaway uuid) returns json
language sql stable security definer set search_path = public as $$
    select json_build_object('user_id', e.user_id, 'name', public.creator_giveaway_member_name(e.user_id))
    from public.creator_giveaway_entries e
    where e.giveaway_id = p_giveaway and e.candidate_at is not null and e.excluded_at is null
    order by e.candidate_at desc limit 1
$$;

create function public.draw_creator_giveaway(p_id text, p_redraw boolean) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_row public.creator_giveaways;
    v_pick uuid;
begin
    select * into v_row from public.creator_giveaways where id::text = p_id for update;
    if not found or not public.creator_giveaway_runs(v_row) then
        return public.creator_giveaway_refusal('forbidden');
    end if;
    if v_row.entry_mode <> 'dadav' or v_row.winner_drawn_at is not null then
        return public.creator_giveaway_refusal('closed');
    end if;
    if now() < v_row.draws_at then
        return public.creator_giveaway_refusal('open');
    end if;
    if v_row.draw_in_progress and not coalesce(p_redraw, false) then
        return json_build_object('ok', true, 'candidate', public.creator_giveaway_candidate_json(v_row.id));
    end if;
    update public.creator_giveaway_entries set excluded_at = now()
    where giveaway_id = v_row.id and candidate_at is not null and excluded_at is null;
    v_pick := public.creator_giveaway_pick(v_row.id);
    if v_pick is null then
        update public.creator_giveaways set draw_in_progress = false where id = v_row.id;
        return public.creator_giveaway_refusal('no_entries');
    end if;
    update public.creator_giveaway_entries set candidate_at = now()
    where giveaway_id = v_row.id and user_id = v_pick;
    update public.creator_giveaways set draw_in_progress = true where id = v_row.id;
    return json_build_object('ok', true, 'candidate', public.creator_giveaway_candidate_json(v_row.id));
end $$;
grant execute on function public.draw_creator_giveaway(text, boolean) to authenticated;

create function public.creator_giveaway_candidate(p_id text) returns json
language plpgsql stable security definer set search_path = public as $$
declare
    v_row public.creator_giveaways;
begin
    select * into v_row from public.creator_giveaways where id::text = p_id;
    if not found or not public.creator_giveaway_runs(v_row) or not v_row.draw_in_progress then
        return null;
    end if;
    return public.creator_giveaway_candidate_json(v_row.id);
end $$;
grant execute on function public.creator_giveaway_candidate(text) to authenticated;

-- Makes `p_winner` the giveaway's winner from now, with its claim deadline.
create function public.creator_giveaway_crown(p_giveaway uuid, p_winner uuid) returns void
language sql volatile security definer set search_path = public as $$
    update public.creator_giveaways g set
        winner_user_id = p_winner,
        winner_name = public.creator_giveaway_member_name(p_winner),
        winner_drawn_at = now(),
        draw_in_progress = false,
        total_entries = (select count(*) from public.creator_giveaway_entries e where e.giveaway_id = g.id),
        claim_by = case when g.claim_window_hours is null then null
                        else now() + make_interval(hours => g.claim_window_hours) end
    where g.id = p_giveaway
$$;
revoke execute on function public.creator_giveaway_crown(uuid, uuid) from public, anon, authenticated;

create function public.confirm_creator_giveaway_winner(p_id text) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_row public.creator_giveaways;
    v_candidate uuid;
begin
    select * into v_row from public.creator_giveaways where id::text = p_id for update;
    if not found or not public.creator_giveaway_runs(v_row) then
        return public.creator_giveaway_refusal('forbidden');
    end if;
    select user_id into v_candidate from public.creator_giveaway_entries
    where giveaway_id = v_row.id and candidate_at is not null and excluded_at is null
    order by candidate_at desc limit 1;
    if v_row.winner_drawn_at is not null or not v_row.draw_in_progress or v_candidate is null then
        return public.creator_giveaway_refusal('no_candidate');
    end if;
    perform public.creator_giveaway_crown(v_row.id, v_candidate);
    return json_build_object('ok', true);
end $$;
grant execute on function public.confirm_creator_giveaway_winner(text) to authenticated;

create function public.redraw_creator_giveaway_winner(p_id text) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_row public.creator_giveaways;
    v_pick uuid;
begin
    select * into v_row from public.creator_giveaways where id::text = p_id for update;
    if not found or not public.creator_giveaway_runs(v_row) then
        return public.creator_giveaway_refusal('forbidden');
    end if;
    if v_row.winner_drawn_at is null then
        return public.creator_giveaway_refusal('not_drawn');
    end if;
    if v_row.claimed_at is not null then
        return public.creator_giveaway_refusal('claimed');
    end if;
    update public.creator_giveaway_entries set excluded_at = now()
    where giveaway_id = v_row.id and user_id = v_row.winner_user_id;
    v_pick := public.creator_giveaway_pick(v_row.id);
    if v_pick is null then
        return public.creator_giveaway_refusal('no_entries');
    end if;
    update public.creator_giveaway_entries set candidate_at = now()
    where giveaway_id = v_row.id and user_id = v_pick;
    perform public.creator_giveaway_crown(v_row.id, v_pick);
    return json_build_object('ok', true);
end $$;
grant execute on function public.redraw_creator_giveaway_winner(text) to authenticated;

create function public.claim_creator_giveaway(p_id text) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_row public.creator_giveaways;
begin
    select * into v_row from public.creator_giveaways where id::text = p_id for update;
    if not found or auth.uid() is null or v_row.winner_user_id is distinct from auth.uid() then
        return public.creator_giveaway_refusal('not_winner');
    end if;
    if v_row.claim_by is not null and now() > v_row.claim_by then
        return public.creator_giveaway_refusal('expired');
    end if;
    update public.creator_giveaways set claimed_at = coalesce(claimed_at, now()) where id = v_row.id;
    return json_build_object('ok', true);
end $$;
grant execute on function public.claim_creator_giveaway(text) to authenticated;

create function public.creator_giveaway_row_json(p_id uuid) returns json
language sql stable security definer set search_path = public as $$
    select row_to_json(g) from public.creator_giveaways g where g.id = p_id
$$;

-- POST "/api/creator-giveaways": in-app entry, a channel to follow and a claim window are admin
-- choices; the host must accept the host terms.
create function public.creator_giveaway_post(p_body jsonb) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_admin boolean := public.is_admin();
    v_title text := nullif(trim(coalesce(p_body ->> 'title', '')), '');
    v_prize text := nullif(trim(coalesce(p_body ->> 'prize', '')), '');
    v_mode text := coalesce(p_body ->> 'entry_mode', 'external');
    v_draw text := coalesce(p_body ->> 'draw_mode', 'host');
    v_channel text := nullif(trim(coalesce(p_body ->> 'channel_id', '')), '');
    v_window integer;
    v_draws timestamptz;
    v_id uuid;
begin
    if auth.uid() is null then
        return json_build_object('status', 401, 'body', json_build_object('error', 'unauthorized',
                                 'message', 'Sign in to continue.'));
    end if;
    if public.caller_barred(false) then
        return json_build_object('status', 403, 'body', json_build_object('error', 'banned',
                                 'message', 'Your account has been suspended.'));
    end if;
    if not v_admin and (v_mode = 'dadav' or v_channel is not null
                        or jsonb_typeof(p_body -> 'claim_window_hours') = 'number') then
        return json_build_object('status', 403, 'body', json_build_object('error', 'forbidden',
                                 'message', 'Only admins can choose in-app entry, a channel or a claim window.'));
    end if;
    if v_title is null or v_prize is null or v_mode not in ('external', 'dadav') or v_draw not in ('host', 'auto')
       or not coalesce((p_body ->> 'accept_host_terms')::boolean, false) then
        return json_build_object('status', 400, 'body', json_build_object('error', 'invalid_request',
                                 'message', 'A giveaway needs a title, a prize and the accepted host terms.'));
    end if;
    begin
        v_draws := (p_body ->> 'draws_at')::timestamptz;
        v_window := (p_body ->> 'claim_window_hours')::integer;
    exception when others then
        v_draws := null;
    end;
    if v_draws is null or v_draws <= now() or (v_window is not null and v_window not in (24, 48, 72, 168)) then
        return json_build_object('status', 400, 'body', json_build_object('error', 'invalid_request',
                                 'message', 'Pick a draw time in the future.'));
    end if;
    if v_mode = 'external' and nullif(trim(coalesce(p_body ->> 'url', '')), '') is null then
        return json_build_object('status', 400, 'body', json_build_object('error', 'invalid_request',
                                 'message', 'An external giveaway needs its entry link.'));
    end if;
    insert into public.creator_giveaways (host_user_id, channel_id, host_name, title, prize, prize_value_usd,
                                          image_url, url, ships_to, draws_at, entry_mode, draw_mode,
                                          follow_to_enter, host_terms_accepted_at, claim_window_hours)
    values (auth.uid(), v_channel, public.creator_giveaway_member_name(auth.uid()), v_title, v_prize,
            (p_body ->> 'prize_value_usd')::double precision, nullif(p_body ->> 'image_url', ''),
            nullif(p_body ->> 'url', ''), nullif(p_body ->> 'ships_to', ''), v_draws, v_mode, v_draw,
            v_channel is not null, now(), v_window)
    returning id into v_id;
    return json_build_object('status', 200, 'body', json_build_object('giveaway', public.creator_giveaway_row_json(v_id)));
end $$;

-- DELETE "/api/creator-giveaways?id=": by the host or an admin; the entries go with it.
create function public.creator_giveaway_delete(p_id text) returns json
language plpgsql security definer set search_path = public as $$
declare
    v_row public.creator_giveaways;
begin
    select * into v_row from public.creator_giveaways where id::text = p_id;
    if not found then
        return json_build_object('status', 404, 'body', json_build_object('error', 'not_found',
                                 'message', 'This giveaway is gone.'));
    end if;
    if not public.creator_giveaway_runs(v_row) then
        return json_build_object('status', 403, 'body', json_build_object('error', 'forbidden',
                                 'message', 'Only the host can delete this giveaway.'));
    end if;
    delete from public.creator_giveaways where id = v_row.id;
    return json_build_object('status', 200, 'body', json_build_object('ok', true));
end $$;

-- The member on the other side of a drawn giveaway: the winner for its host, the host for its winner.
create function public.creator_giveaway_counterpart(p_id text) returns uuid
language sql stable security definer set search_path = public as $$
    select case when g.host_user_id = auth.uid() then g.winner_user_id
                when g.winner_user_id = auth.uid() then g.host_user_id end
    from public.creator_giveaways g where g.id::text = p_id
$$;

-- The web API's posting, deleting and messaging paths run these as the caller.
grant execute on function public.creator_giveaway_post(jsonb), public.creator_giveaway_delete(text),
    public.creator_giveaway_counterpart(text) to authenticated;
