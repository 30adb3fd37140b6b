-- SPDX-License-Identifier: GPL-3.0-or-later
-- The care log as the app writes it (a timestamp for when the work was done, who did it, its cost,
-- time and technical details), one reminder per item and action, the restart of a reminder when its
-- action is logged, and the removal of an entry that keeps its session's cost and time.

alter table public.maintenance_reminders
    add constraint maintenance_reminders_interval_range check (interval_days between 1 and 3650);
create unique index maintenance_reminders_action_idx on public.maintenance_reminders (knife_id, action_type);

alter table public.maintenance_log alter column action_date drop default;
alter table public.maintenance_log
    alter column action_date type timestamptz using (action_date::timestamp at time zone 'utc');
alter table public.maintenance_log alter column action_date set default now();
-- The statement's time: every row of one insert carries the same value, which makes them a session.
alter table public.maintenance_log alter column created_at set default statement_timestamp();
alter table public.maintenance_log
    add column cost numeric check (cost >= 0),
    add column duration_minutes integer check (duration_minutes >= 0),
    add column performed_by text check (performed_by in ('factory', 'maker', 'owner', 'third_party')),
    add column sharpening_angle numeric,
    add column sharpening_grit_low integer,
    add column sharpening_grit_high integer,
    add column pivot_lubricant text,
    add column torque_inlb numeric;
create index maintenance_log_user_idx on public.maintenance_log (user_id, action_date desc);

-- Logging an action restarts the member's reminder for that item and action: due again one
-- interval after the day (UTC) the work was done.
create function public.maintenance_log_restart_reminder() returns trigger
language plpgsql security invoker set search_path = public as $$
begin
    update public.maintenance_reminders r
    set next_due = (new.action_date at time zone 'utc')::date + r.interval_days
    where r.knife_id = new.knife_id and r.action_type = new.action_type and r.user_id = new.user_id
      and r.interval_days is not null;
    return new;
end
$$;
create trigger maintenance_log_restart_reminder after insert on public.maintenance_log
    for each row execute function public.maintenance_log_restart_reminder();

-- Deletes one of the caller's log entries. When it carries a cost or a duration and its session
-- (same item, same created_at) has other entries, those values move to one of them, so that the
-- session still counts them once. Another member's entry, or none, is refused (P0002).
create function public.maintenance_delete_entry(p_id uuid) returns void
language plpgsql security invoker set search_path = public as $$
declare
    entry public.maintenance_log;
    heir uuid;
begin
    select * into entry from public.maintenance_log where id = p_id and user_id = auth.uid();
    if not found then
        raise exception 'Entry not found.' using errcode = 'P0002';
    end if;
    if entry.cost is not null or entry.duration_minutes is not null then
        select l.id into heir from public.maintenance_log l
        where l.user_id = entry.user_id and l.knife_id = entry.knife_id and l.created_at = entry.created_at
          and l.id <> entry.id
        order by l.action_date desc nulls last, l.id
        limit 1;
        if heir is not null then
            update public.maintenance_log
            set cost = case when entry.cost is null then cost else coalesce(cost, 0) + entry.cost end,
                duration_minutes = case when entry.duration_minutes is null then duration_minutes
                                        else coalesce(duration_minutes, 0) + entry.duration_minutes end
            where id = heir;
        end if;
    end if;
    delete from public.maintenance_log where id = entry.id;
end
$$;
revoke execute on function public.maintenance_delete_entry(uuid) from public, anon;
grant execute on function public.maintenance_delete_entry(uuid) to authenticated, service_role;
