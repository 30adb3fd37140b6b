-- SPDX-License-Identifier: GPL-3.0-or-later
-- Roles and the auth schema as the hosted backend has them. The server logs in as `authenticator`
-- and switches to anon, authenticated or service_role per request, so row-level security applies.

create role anon nologin noinherit;
create role authenticated nologin noinherit;
create role service_role nologin noinherit bypassrls;
-- The password is set by scripts/devstack from a per-run secret.
create role authenticator login noinherit;
grant anon, authenticated, service_role to authenticator;

create extension if not exists pgcrypto;

create schema auth;
grant usage on schema auth to anon, authenticated, service_role;

create table auth.users (
    id uuid primary key default gen_random_uuid(),
    aud text not null default 'authenticated',
    role text not null default 'authenticated',
    email text unique,
    phone text unique,
    raw_user_meta_data jsonb not null default '{}'::jsonb,
    raw_app_meta_data jsonb not null default '{}'::jsonb,
    email_confirmed_at timestamptz,
    phone_confirmed_at timestamptz,
    last_sign_in_at timestamptz,
    is_anonymous boolean not null default false,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    check (email is not null or phone is not null)
);
grant all on auth.users to service_role;

-- The request's claims, set by the server with set_config('request.jwt.claims', ..., true).
create function auth.jwt() returns jsonb
language sql stable as $$
    select coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::jsonb
$$;

create function auth.uid() returns uuid
language sql stable as $$
    select nullif(auth.jwt() ->> 'sub', '')::uuid
$$;

create function auth.role() returns text
language sql stable as $$
    select nullif(auth.jwt() ->> 'role', '')
$$;

create function auth.email() returns text
language sql stable as $$
    select nullif(auth.jwt() ->> 'email', '')
$$;

grant execute on all functions in schema auth to anon, authenticated, service_role;

-- Storage buckets; the objects themselves live in a folder that the server owns.
create schema storage;
grant usage on schema storage to anon, authenticated, service_role;
create table storage.buckets (
    id text primary key,
    name text not null,
    public boolean not null default false,
    created_at timestamptz not null default now()
);
grant select on storage.buckets to anon, authenticated, service_role;

insert into storage.buckets (id, name, public) values
    ('knife-covers', 'knife-covers', true),
    ('receipts', 'receipts', false),
    ('user-avatars', 'user-avatars', true),
    ('private-media', 'private-media', false);
