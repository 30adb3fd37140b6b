-- SPDX-License-Identifier: GPL-3.0-or-later
-- The bound on one REST answer's embedded rows, which the server's SQL calls for each row an
-- embedded list brings. Embeds multiply: forty items of one sub-vault, embedded in each of its items
-- three levels down, are 2.5 million rows, so the cap on a read's top rows bounds nothing below them.
-- The count lives in the transaction; the row past the cap ends the statement at once, before the
-- answer is built any further.

create schema rest_bounds;
grant usage on schema rest_bounds to anon, authenticated, service_role;

create function rest_bounds.embedded_row(p_cap integer) returns boolean
language plpgsql volatile as $$
declare
    v_rows integer := coalesce(nullif(current_setting('dadav.embedded_rows', true), ''), '0')::integer + 1;
begin
    if v_rows > p_cap then
        raise exception 'The answer would hold more than % embedded rows', p_cap
            using errcode = '54000',
                  detail = 'Embedded relations multiply the rows of an answer with every level.',
                  hint = 'Embed fewer levels, or filter or limit the embedded relations.';
    end if;
    perform set_config('dadav.embedded_rows', v_rows::text, true);
    return true;
end
$$;
grant execute on function rest_bounds.embedded_row(integer) to anon, authenticated, service_role;
