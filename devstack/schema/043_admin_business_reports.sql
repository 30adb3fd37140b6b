-- The staff business reports: the creators' default settings and poll times, and which follows a
-- default channel made on its own (only those go when it stops being a default).
alter table public.creator_channels add column if not exists last_polled_at timestamptz;
alter table public.creator_follows add column if not exists auto_default boolean not null default false;
update public.creator_channels set last_polled_at = now() - interval '20 minutes' where last_polled_at is null;
