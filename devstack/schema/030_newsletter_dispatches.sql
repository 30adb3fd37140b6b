-- SPDX-License-Identifier: GPL-3.0-or-later
-- Newsletter dispatches as staff record them: the dispatch, its recipients and the members' opt-in.
-- Nothing here sends mail or texts: a dispatch only records who it would reach. Read and written
-- only through the web API's staff paths (as the service), so members get no grants here.

alter table public.profiles add column newsletter_opt_in boolean not null default false;

create table public.newsletter_dispatches (
    id uuid primary key default gen_random_uuid(),
    channel text not null check (channel in ('email', 'sms')),
    subject text check (char_length(subject) <= 150),
    audience text not null check (audience in ('subscribers', 'users', 'operational')),
    status text not null check (status in ('test', 'sent', 'scheduled')),
    body_html text check (char_length(body_html) <= 500000),
    body text,
    preheader text,
    sent_by uuid references auth.users (id) on delete set null,
    scheduled_at timestamptz,
    completed_at timestamptz,
    created_at timestamptz not null default clock_timestamp()
);
create index newsletter_dispatches_created_idx on public.newsletter_dispatches (created_at desc, id);

create table public.newsletter_recipients (
    id uuid primary key default gen_random_uuid(),
    dispatch_id uuid not null references public.newsletter_dispatches (id) on delete cascade,
    user_id uuid references auth.users (id) on delete set null,
    destination text not null,
    status text not null,
    provider_id text,
    error text,
    updated_at timestamptz not null default clock_timestamp()
);
create index newsletter_recipients_dispatch_idx on public.newsletter_recipients (dispatch_id, destination);

alter table public.newsletter_dispatches enable row level security;
alter table public.newsletter_recipients enable row level security;
grant all on public.newsletter_dispatches, public.newsletter_recipients to service_role;

-- The e-mail addresses an audience reaches: the mailing list's opt-ins, every member who has not
-- turned e-mail off, or (service notices) every confirmed address.
create function public.newsletter_audience_emails(p_audience text)
returns table (user_id uuid, email text)
language sql stable as $$
    select u.id, u.email::text from auth.users u join public.profiles p on p.id = u.id
    where u.email is not null
      and case p_audience
              when 'subscribers' then p.newsletter_opt_in
              when 'users' then p.notif_email
              when 'operational' then u.email_confirmed_at is not null
              else false end
    order by u.email
$$;

-- A test or a send. Answers {"status": <http status>, "body": <answer>}; every dispatch is logged.
create function public.admin_newsletter_send(p_actor uuid, p_body jsonb) returns json
language plpgsql as $$
declare
    v_action text := p_body ->> 'action';
    v_audience text := p_body ->> 'audience';
    v_subject text := btrim(coalesce(p_body ->> 'subject', ''));
    v_html text := p_body -> 'content' ->> 'bodyHtml';
    v_at timestamptz;
    v_id uuid;
    v_email text;
    v_count integer;
    v_phone_only integer;
begin
    if v_action not in ('test', 'send') or v_audience is null
       or v_audience not in ('subscribers', 'users', 'operational') then
        return json_build_object('status', 400, 'body', json_build_object(
            'error', 'invalid_request', 'message', 'Choose an action and an audience.'));
    end if;
    if char_length(v_subject) not between 1 and 150 or v_html is null or char_length(v_html) > 500000 then
        return json_build_object('status', 400, 'body', json_build_object(
            'error', 'invalid_request', 'message', 'Add a subject and body content.'));
    end if;
    if v_action = 'send' and p_body ? 'scheduledAt' then
        v_at := (p_body ->> 'scheduledAt')::timestamptz;
        if v_at <= now() then
            return json_build_object('status', 400, 'body', json_build_object(
                'error', 'invalid_schedule', 'message', 'Choose a future date and time.'));
        end if;
    end if;
    insert into public.newsletter_dispatches (channel, subject, audience, status, body_html, preheader, sent_by,
                                              scheduled_at, completed_at)
    values ('email', v_subject, v_audience,
            case when v_action = 'test' then 'test' when v_at is not null then 'scheduled' else 'sent' end,
            v_html, p_body -> 'content' ->> 'preheader', p_actor, v_at,
            case when v_at is null then clock_timestamp() end)
    returning id into v_id;
    insert into public.admin_actions (actor_id, event, action, category, target_id)
    values (p_actor, 'newsletter_' || v_action, v_action, 'system', v_id::text);
    if v_action = 'test' then
        select email::text into v_email from auth.users where id = p_actor;
        insert into public.newsletter_recipients (dispatch_id, user_id, destination, status)
        values (v_id, p_actor, coalesce(v_email, ''), 'recorded');
        return json_build_object('status', 200, 'body', json_build_object('testedTo', v_email));
    end if;
    insert into public.newsletter_recipients (dispatch_id, user_id, destination, status)
    select v_id, a.user_id, a.email, case when v_at is null then 'recorded' else 'scheduled' end
    from public.newsletter_audience_emails(v_audience) a;
    get diagnostics v_count = row_count;
    if v_audience = 'subscribers' then
        return json_build_object('status', 200, 'body', json_build_object(
            'scheduled', v_at is not null, 'recipients', v_count, 'failed', 0));
    end if;
    -- Phone-only members would get a text pointer; none is ever sent from here.
    select count(*) into v_phone_only from auth.users where email is null and phone is not null;
    return json_build_object('status', 200, 'body', json_build_object(
        'scheduled', v_at is not null, 'recipients', v_count, 'failed', 0,
        'sms', json_build_object('skipped', v_phone_only)));
exception
    when invalid_text_representation or invalid_datetime_format or datetime_field_overflow or check_violation then
        return json_build_object('status', 400, 'body', json_build_object(
            'error', 'invalid_request', 'message', 'The dispatch is not valid.'));
end
$$;

-- The send history: one page of dispatches of a channel ('all', 'email', 'sms'), the opened dispatch
-- with one page of its recipients, and the members these name.
create function public.admin_communications(p_type text, p_page integer, p_limit integer, p_recipient_page integer,
                                            p_channel text, p_id uuid) returns json
language sql stable as $$
    with listed as (
        select d.* from public.newsletter_dispatches d
        where p_type = 'all' or d.channel = p_type
    ), shown as (
        select * from listed order by created_at desc, id offset (greatest(p_page, 1) - 1) * p_limit limit p_limit
    ), opened as (
        select * from public.newsletter_dispatches d where d.id = p_id and (p_channel is null or d.channel = p_channel)
    ), people as (
        select r.* from public.newsletter_recipients r where r.dispatch_id = (select id from opened)
    ), page_of_people as (
        select * from people order by destination, id offset (greatest(p_recipient_page, 1) - 1) * 50 limit 50
    )
    select json_build_object(
        'history', json_build_object(
            'rows', coalesce((select json_agg(json_build_object(
                        'id', s.id, 'channel', s.channel, 'title', coalesce(s.subject, 'SMS message'),
                        'audience', s.audience, 'status', s.status,
                        'sent', (select count(*) from public.newsletter_recipients r
                                 where r.dispatch_id = s.id and r.error is null),
                        'failed', (select count(*) from public.newsletter_recipients r
                                   where r.dispatch_id = s.id and r.error is not null),
                        'recipients', (select count(*) from public.newsletter_recipients r where r.dispatch_id = s.id),
                        'createdAt', s.created_at, 'scheduledAt', s.scheduled_at, 'sentBy', s.sent_by)
                        order by s.created_at desc, s.id) from shown s), '[]'),
            'page', greatest(p_page, 1), 'total', (select count(*) from listed),
            'has_more', (select count(*) from listed) > greatest(p_page, 1) * p_limit),
        'selected', (select json_build_object('subject', o.subject, 'channel', o.channel, 'status', o.status,
                                              'audience', o.audience, 'sent_by', o.sent_by,
                                              'completed_at', o.completed_at, 'body_html', o.body_html,
                                              'body', o.body) from opened o),
        'recipients', json_build_object(
            'rows', coalesce((select json_agg(json_build_object(
                        'user_id', r.user_id, 'destination', r.destination, 'status', r.status,
                        'provider_id', r.provider_id, 'error', r.error, 'updated_at', r.updated_at)
                        order by r.destination, r.id) from page_of_people r), '[]'),
            'page', greatest(p_recipient_page, 1), 'total', (select count(*) from people),
            'has_more', (select count(*) from people) > greatest(p_recipient_page, 1) * 50),
        'profiles', coalesce((select json_agg(json_build_object('id', p.id, 'display_name', p.display_name,
                                                                'handle', p.handle))
                              from public.profiles p
                              where p.id in (select sent_by from shown union select sent_by from opened
                                             union select user_id from page_of_people)), '[]'),
        'scope', json_build_object('dispatches_truncated', false))
$$;

revoke all on function public.newsletter_audience_emails(text) from public, anon, authenticated;
revoke all on function public.admin_newsletter_send(uuid, jsonb) from public, anon, authenticated;
revoke all on function public.admin_communications(text, integer, integer, integer, text, uuid)
    from public, anon, authenticated;
grant execute on function public.newsletter_audience_emails(text) to service_role;
grant execute on function public.admin_newsletter_send(uuid, jsonb) to service_role;
grant execute on function public.admin_communications(text, integer, integer, integer, text, uuid) to service_role;
