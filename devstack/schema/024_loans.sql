-- SPDX-License-Identifier: GPL-3.0-or-later
-- Loans as the loan screens record them: lent to or borrowed from a member or an outside person, with
-- a state, each side's private note, dates in the loan's time zone and the item's brand, model and
-- photo. The web API ("/api/loans") reads and writes them through the functions below; the row rules
-- of 003 stay for the direct REST writes the collection's tests make. `status` follows `state`, so
-- the older rules that read it keep working: a live loan (pending or active) is the open one.

alter table public.loans alter column knife_id drop not null;
alter table public.loans
    add column state text not null default 'active'
        check (state in ('pending', 'active', 'returned', 'declined', 'cancelled', 'closed')),
    add column lender_user_id uuid default auth.uid() references auth.users (id) on delete set null,
    add column borrower_user_id uuid references auth.users (id) on delete set null,
    add column created_by uuid default auth.uid() references auth.users (id) on delete set null,
    add column lender_label text check (char_length(lender_label) <= 160),
    add column borrower_label text check (char_length(borrower_label) <= 160),
    add column lender_note text check (char_length(lender_note) <= 2000),
    add column borrower_note text check (char_length(borrower_note) <= 2000),
    add column loaned_at date not null default (now() at time zone 'utc')::date,
    add column due_at date,
    add column returned_on date,
    add column loan_timezone text not null default 'UTC',
    add column item_brand text,
    add column item_model text,
    add column item_photo_path text,
    add column open_request jsonb,
    add column updated_at timestamptz not null default clock_timestamp();
create index loans_lender_idx on public.loans (lender_user_id);
create index loans_borrower_idx on public.loans (borrower_user_id);

-- `status` is derived from `state`; a direct write of `status` (open, closed, cancelled) moves the
-- state with it. Any other status is left for the column's check to refuse.
create function public.loans_follow_state() returns trigger
language plpgsql as $$
begin
    -- A member's direct write (the REST path, not the web API's functions) records only their own
    -- loan of their own item: it never names another member or speaks for one, and it leaves a loan
    -- between two members to loan_change, which lets each side write its own note and only the
    -- borrower answer a pending loan.
    if current_user = 'authenticated' and (
           (tg_op = 'INSERT' and (new.lender_user_id is distinct from auth.uid()
                                  or new.borrower_user_id is not null
                                  or new.created_by is distinct from auth.uid()
                                  or new.state not in ('active')))
           or (tg_op = 'UPDATE' and ((new.lender_user_id, new.borrower_user_id, new.created_by)
                                     is distinct from (old.lender_user_id, old.borrower_user_id, old.created_by)
                                     or (old.lender_user_id is not null and old.borrower_user_id is not null)))) then
        raise exception 'a loan between members is recorded through the loans service' using errcode = '42501';
    end if;
    if tg_op = 'UPDATE' and new.status is distinct from old.status and new.state = old.state
       and new.status in ('open', 'closed', 'cancelled') then
        new.state := case new.status when 'open' then old.state else new.status end;
    end if;
    if new.status in ('open', 'closed', 'cancelled') then
        new.status := case when new.state in ('pending', 'active') then 'open'
                           when new.state in ('declined', 'cancelled') then 'cancelled'
                           else 'closed' end;
    end if;
    if tg_op = 'UPDATE' then
        new.updated_at := clock_timestamp();
    end if;
    return new;
end
$$;
create trigger loans_follow_state before insert or update on public.loans
    for each row execute function public.loans_follow_state();

-- The collection's loan rule now follows the recorded loans: a live loan of the item refuses the
-- sale, listing, owner, provenance and quantity columns.
create or replace function public.knives_refuse_loaned_update() returns trigger
language plpgsql security definer set search_path = public as $$
begin
    if coalesce(auth.role(), '') <> 'service_role'
       and (new.sold_at, new.sold_price, new.sold_currency, new.sold_to, new.sold_via, new.sold_fees,
            new.sold_shipping, new.sold_notes, new.for_sale_at, new.ask_price, new.ask_currency, new.ask_kind,
            new.ask_note, new.user_id, new.provenance_item_id, new.quantity)
           is distinct from
           (old.sold_at, old.sold_price, old.sold_currency, old.sold_to, old.sold_via, old.sold_fees,
            old.sold_shipping, old.sold_notes, old.for_sale_at, old.ask_price, old.ask_currency, old.ask_kind,
            old.ask_note, old.user_id, old.provenance_item_id, old.quantity)
       and exists (select 1 from public.loans l where l.knife_id = old.id and l.state in ('pending', 'active')) then
        raise exception 'loan_conflict: this item is out on an open loan' using errcode = '40001';
    end if;
    return new;
end
$$;

-- The members a loan involves see it; an outside person's loan only its creator.
create policy loans_select_party on public.loans for select to authenticated
    using (auth.uid() in (lender_user_id, borrower_user_id, created_by));
-- A loan between two members holds each side's private note: it is read through "/api/loans"
-- (loan_view shows the viewer's own side only), never as a table row.
create policy loans_between_members_unread on public.loans as restrictive for select to authenticated
    using (lender_user_id is null or borrower_user_id is null);
create policy loans_between_members_kept on public.loans as restrictive for delete to authenticated
    using (lender_user_id is null or borrower_user_id is null);
-- A loan ends on or after the day it began, whoever writes it.
alter table public.loans add constraint loans_returned_after_loaned
    check (returned_on is null or returned_on >= loaned_at);

create function public.loan_member_name(p_member uuid) returns text
language sql stable security definer set search_path = public as $$
    select coalesce(nullif(trim(p.display_name), ''), p.handle) from public.profiles p where p.id = p_member
$$;

-- One loan as `p_viewer` sees it: only the viewer's own side's note.
create function public.loan_view(l public.loans, p_viewer uuid) returns jsonb
language sql stable set search_path = public as $$
    select jsonb_build_object(
        'id', l.id, 'state', l.state,
        'lender_user_id', l.lender_user_id, 'borrower_user_id', l.borrower_user_id, 'created_by', l.created_by,
        'lender_label', coalesce(l.lender_label, public.loan_member_name(l.lender_user_id)),
        'borrower_label', coalesce(l.borrower_label, public.loan_member_name(l.borrower_user_id)),
        'can_edit_counterparty_label',
            coalesce(l.created_by = p_viewer and (case when l.lender_user_id = p_viewer then l.borrower_user_id
                                                       else l.lender_user_id end) is null, false),
        'lender_note', case when l.lender_user_id = p_viewer then l.lender_note end,
        'borrower_note', case when l.borrower_user_id = p_viewer then l.borrower_note end,
        'loaned_at', to_char(l.loaned_at, 'YYYY-MM-DD'),
        'due_at', to_char(l.due_at, 'YYYY-MM-DD'),
        'returned_on', to_char(l.returned_on, 'YYYY-MM-DD'),
        'loan_today', to_char((now() at time zone l.loan_timezone)::date, 'YYYY-MM-DD'),
        'loan_timezone', l.loan_timezone,
        'knife_id', l.knife_id, 'item_brand', l.item_brand, 'item_model', l.item_model,
        'item_photo_path', l.item_photo_path, 'item_photo_url', null,
        'updated_at', to_char(l.updated_at at time zone 'utc', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"'))
$$;

-- GET "/api/loans": pages of 50 of the caller's loans, newest loan date first.
create function public.loans_page(p_state text, p_direction text, p_offset integer, p_id uuid) returns jsonb
language plpgsql stable security definer set search_path = public as $$
declare
    viewer uuid := auth.uid();
    rows jsonb;
begin
    select coalesce(jsonb_agg(public.loan_view(l, viewer) order by l.loaned_at desc, l.created_at desc, l.id), '[]')
      into rows
      from (select * from public.loans l
             where viewer in (l.lender_user_id, l.borrower_user_id, l.created_by)
               and (p_id is null or l.id = p_id)
               and (p_state = 'all' or (p_state = 'live') = (l.state in ('pending', 'active')))
               and (p_direction = 'all' or (p_direction = 'out' and l.lender_user_id = viewer)
                    or (p_direction = 'in' and l.borrower_user_id = viewer))
             order by l.loaned_at desc, l.created_at desc, l.id
             offset p_offset limit 51) l;
    return jsonb_build_object('viewer_id', viewer, 'has_more', jsonb_array_length(rows) > 50,
                              'items', case when jsonb_array_length(rows) > 50 then rows - 50 else rows end);
end
$$;

create function public.loan_refusal(p_status integer, p_error text, p_message text) returns jsonb
language sql immutable as $$
    select jsonb_build_object('status', p_status,
                              'body', jsonb_build_object('error', p_error, 'message', p_message))
$$;

create function public.loan_date(p_data jsonb, p_key text) returns date
language plpgsql immutable as $$
begin
    if p_data -> p_key is null or jsonb_typeof(p_data -> p_key) = 'null' then
        return null;
    end if;
    if jsonb_typeof(p_data -> p_key) <> 'string' or (p_data ->> p_key) !~ '^\d{4}-\d{2}-\d{2}$' then
        raise exception 'invalid_date' using errcode = '22007';
    end if;
    return (p_data ->> p_key)::date;
end
$$;

-- POST "/api/loans" "open": the same id with the same content again answers ok without a second loan.
create function public.loan_open(p_id uuid, p_data jsonb) returns jsonb
language plpgsql security definer set search_path = public as $$
declare
    viewer uuid := auth.uid();
    earlier public.loans;
    direction text := p_data ->> 'direction';
    knife public.knives;
    borrower uuid;
    label text := nullif(trim(coalesce(p_data ->> 'counterparty_label', '')), '');
    loaned date;
    due date;
    photo text := p_data ->> 'photo_path';
    request jsonb := jsonb_build_object('id', p_id, 'data', p_data);
begin
    select * into earlier from public.loans where id = p_id;
    if found then
        if earlier.created_by = viewer and earlier.open_request = request then
            return jsonb_build_object('status', 200, 'body', jsonb_build_object('ok', true, 'id', p_id));
        end if;
        return public.loan_refusal(409, 'conflict', 'This loan was already recorded with other details.');
    end if;
    begin
        loaned := coalesce(public.loan_date(p_data, 'loaned_at'), (now() at time zone 'utc')::date);
        due := public.loan_date(p_data, 'due_at');
    exception when others then
        return public.loan_refusal(400, 'invalid_date', 'Choose valid dates.');
    end;
    if due is not null and due < loaned then
        return public.loan_refusal(400, 'invalid_date', 'Due date must be on or after the loan date.');
    end if;
    if direction = 'out' then
        select * into knife from public.knives k
         where k.id::text = p_data ->> 'knife_id' and k.user_id = viewer and not k.is_archived
           and k.sold_at is null and k.for_sale_at is null and k.deleted_at is null and k.quantity = 1;
        if not found then
            return public.loan_refusal(400, 'not_loanable',
                                       'Choose a single item you own that is not listed, sold or archived.');
        end if;
        if exists (select 1 from public.loans l where l.knife_id = knife.id and l.state in ('pending', 'active')) then
            return public.loan_refusal(409, 'already_lent', 'This item is already on a loan.');
        end if;
        if p_data ->> 'borrower_id' is not null then
            select case when f.requester_id = viewer then f.addressee_id else f.requester_id end into borrower
              from public.friendships f
             where f.status = 'accepted'
               and ((f.requester_id = viewer and f.addressee_id::text = p_data ->> 'borrower_id')
                    or (f.addressee_id = viewer and f.requester_id::text = p_data ->> 'borrower_id'))
             limit 1;
            if borrower is null then
                return public.loan_refusal(400, 'not_a_friend', 'Choose one of your accepted friends.');
            end if;
            label := null;
        elsif label is null then
            return public.loan_refusal(400, 'invalid_request', 'Enter the borrower''s name.');
        end if;
        insert into public.loans (id, user_id, knife_id, state, lender_user_id, borrower_user_id, created_by,
                                  borrower_label, lender_note, loaned_at, due_at, item_brand, item_model,
                                  open_request)
        values (p_id, viewer, knife.id, case when borrower is null then 'active' else 'pending' end, viewer,
                borrower, viewer, label, nullif(trim(coalesce(p_data ->> 'note', '')), ''), loaned, due,
                knife.brand, knife.model, request);
    elsif direction = 'in' then
        if label is null then
            return public.loan_refusal(400, 'invalid_request', 'Enter the lender''s name.');
        end if;
        -- Under the borrower's own folder for this loan, with no step out of it.
        if photo is not null and (not photo like viewer::text || '/' || p_id::text || '/%'
                                  or position('..' in photo) > 0 or position(E'\\' in photo) > 0) then
            return public.loan_refusal(400, 'invalid_photo', 'That photo does not belong to this loan.');
        end if;
        insert into public.loans (id, user_id, knife_id, state, lender_user_id, borrower_user_id, created_by,
                                  lender_label, borrower_note, loaned_at, due_at, item_brand, item_model,
                                  item_photo_path, open_request)
        values (p_id, viewer, null, 'active', null, viewer, viewer, label,
                nullif(trim(coalesce(p_data ->> 'note', '')), ''), loaned, due,
                nullif(trim(coalesce(p_data ->> 'item_brand', '')), ''),
                nullif(trim(coalesce(p_data ->> 'item_model', '')), ''), photo, request);
    else
        return public.loan_refusal(400, 'invalid_request', 'Choose whether you lent or borrowed the item.');
    end if;
    return jsonb_build_object('status', 200, 'body', jsonb_build_object('ok', true, 'id', p_id));
end
$$;

-- POST "/api/loans" "change": each action checks the caller's side and the loan's state.
create function public.loan_change(p_id uuid, p_action text, p_data jsonb) returns jsonb
language plpgsql security definer set search_path = public as $$
declare
    viewer uuid := auth.uid();
    l public.loans;
    is_lender boolean;
    is_borrower boolean;
    is_creator boolean;
    today date;
    returned date;
    loaned date;
    due date;
    stamp text;
    changed constant jsonb := public.loan_refusal(409, 'conflict', 'This loan changed. Review it and try again.');
begin
    select * into l from public.loans where id = p_id for update;
    if not found or not coalesce(viewer = any (array[l.lender_user_id, l.borrower_user_id, l.created_by]), false) then
        return public.loan_refusal(404, 'not_found', 'This loan is no longer available.');
    end if;
    is_lender := l.lender_user_id is not distinct from viewer;
    is_borrower := l.borrower_user_id is not distinct from viewer;
    is_creator := l.created_by is not distinct from viewer;
    today := (now() at time zone l.loan_timezone)::date;
    if p_action in ('accept', 'decline') then
        if not is_borrower then
            return public.loan_refusal(403, 'forbidden', 'Only the borrower can answer this loan.');
        end if;
        if l.state <> 'pending' then
            return changed;
        end if;
        update public.loans set state = case p_action when 'accept' then 'active' else 'declined' end where id = p_id;
    elsif p_action = 'cancel' then
        if not (is_lender or is_creator) then
            return public.loan_refusal(403, 'forbidden', 'Only the lender can cancel this loan.');
        end if;
        if l.state <> 'pending' then
            return changed;
        end if;
        update public.loans set state = 'cancelled' where id = p_id;
    elsif p_action in ('return', 'close') then
        if not (is_lender or is_borrower) then
            return public.loan_refusal(403, 'forbidden', 'Only the lender or the borrower can end this loan.');
        end if;
        if l.state <> 'active' then
            return changed;
        end if;
        if p_action = 'close' then
            update public.loans set state = 'closed' where id = p_id;
        else
            begin
                returned := public.loan_date(p_data, 'returned_on');
            exception when others then
                returned := null;
            end;
            if returned is null or returned < l.loaned_at or returned > today then
                return public.loan_refusal(400, 'invalid_date', 'Choose a return date between the loan date and today.');
            end if;
            update public.loans set state = 'returned', returned_on = returned where id = p_id;
        end if;
    elsif p_action = 'edit' then
        stamp := to_char(l.updated_at at time zone 'utc', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"');
        if p_data ->> 'updated_at' is distinct from stamp then
            return public.loan_refusal(409, 'conflict', 'This loan changed while you were editing. Review the current details.');
        end if;
        if is_lender and p_data ? 'lender_note' then
            l.lender_note := nullif(trim(coalesce(p_data ->> 'lender_note', '')), '');
        end if;
        if is_borrower and p_data ? 'borrower_note' then
            l.borrower_note := nullif(trim(coalesce(p_data ->> 'borrower_note', '')), '');
        end if;
        if p_data ? 'loaned_at' or p_data ? 'due_at' then
            if not (l.state in ('pending', 'active') and (is_lender or is_creator)) then
                return public.loan_refusal(403, 'forbidden', 'Only the lender can change the dates of a live loan.');
            end if;
            begin
                loaned := public.loan_date(p_data, 'loaned_at');
                due := public.loan_date(p_data, 'due_at');
            exception when others then
                return public.loan_refusal(400, 'invalid_date', 'Choose a loan date and a due date on or after it.');
            end;
            if loaned is null or (due is not null and due < loaned) or (l.state = 'active' and loaned > today) then
                return public.loan_refusal(400, 'invalid_date', 'Choose a loan date and a due date on or after it.');
            end if;
            l.loaned_at := loaned;
            l.due_at := due;
        end if;
        if p_data ? 'counterparty_label' then
            if not (l.state in ('pending', 'active') and is_creator
                    and (case when is_lender then l.borrower_user_id else l.lender_user_id end) is null) then
                return public.loan_refusal(403, 'forbidden', 'This name cannot be changed.');
            end if;
            if nullif(trim(coalesce(p_data ->> 'counterparty_label', '')), '') is null then
                return public.loan_refusal(400, 'invalid_request', 'Enter a name.');
            end if;
            if is_lender then
                l.borrower_label := trim(p_data ->> 'counterparty_label');
            else
                l.lender_label := trim(p_data ->> 'counterparty_label');
            end if;
        end if;
        update public.loans set lender_note = l.lender_note, borrower_note = l.borrower_note,
                                loaned_at = l.loaned_at, due_at = l.due_at,
                                lender_label = l.lender_label, borrower_label = l.borrower_label
         where id = p_id;
    else
        return public.loan_refusal(400, 'invalid_request', 'Unknown loan action.');
    end if;
    return jsonb_build_object('status', 200, 'body', jsonb_build_object('ok', true));
end
$$;

-- GET "/api/friends": the caller's accepted friends, named by display name, else handle.
create function public.loan_friends() returns jsonb
language sql stable security definer set search_path = public as $$
    select jsonb_build_object('friends', coalesce(jsonb_agg(jsonb_build_object('id', f.friend, 'name', f.name)
                                                            order by lower(f.name), f.friend), '[]'))
      from (select case when requester_id = auth.uid() then addressee_id else requester_id end as friend,
                   public.loan_member_name(case when requester_id = auth.uid() then addressee_id
                                                else requester_id end) as name
              from public.friendships
             where status = 'accepted' and auth.uid() in (requester_id, addressee_id)) f
     where f.name is not null
$$;

revoke execute on function public.loans_page(text, text, integer, uuid) from public;
revoke execute on function public.loan_open(uuid, jsonb) from public;
revoke execute on function public.loan_change(uuid, text, jsonb) from public;
revoke execute on function public.loan_friends() from public;
grant execute on function public.loans_page(text, text, integer, uuid) to authenticated;
grant execute on function public.loan_open(uuid, jsonb) to authenticated;
grant execute on function public.loan_change(uuid, text, jsonb) to authenticated;
grant execute on function public.loan_friends() to authenticated;
