-- Rapid intake: the retail codes members confirm on saved pieces, read back by tests.
create table public.catalog_upc_observations (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    code text not null check (code ~ '^[0-9]{6,14}$'),
    brand text,
    model text,
    variant text,
    category text,
    created_at timestamptz not null default now()
);
alter table public.catalog_upc_observations enable row level security;
create policy catalog_upc_observations_select_own on public.catalog_upc_observations for select
    to authenticated using (user_id = auth.uid());
create policy catalog_upc_observations_insert_own on public.catalog_upc_observations for insert
    to authenticated with check (user_id = auth.uid());
grant select, insert on public.catalog_upc_observations to authenticated, service_role;

-- A piece never weighs or measures less than nothing; a draft that says so is refused.
alter table public.knives add constraint knives_sizes_not_negative
    check (weight_g >= 0 and blade_length_mm >= 0 and blade_thickness_mm >= 0);

-- Photo identifications the web API charged for, with whether the credit went back.
create table public.intake_identifications (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null references auth.users (id) on delete cascade,
    image_url text not null,
    photo_sha256 text not null,
    identified boolean not null,
    refunded boolean not null default false,
    created_at timestamptz not null default clock_timestamp()
);
-- The verdicts members sent about an identification.
create table public.intake_identification_feedback (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null references auth.users (id) on delete cascade,
    image_url text not null,
    verdict text not null check (verdict in ('correct', 'incorrect')),
    predicted_brand text,
    predicted_model text,
    predicted_variant text,
    corrected_brand text,
    corrected_model text,
    confidence double precision,
    verification_source text,
    similarity double precision,
    refunded boolean not null default false,
    created_at timestamptz not null default clock_timestamp()
);
alter table public.intake_identifications enable row level security;
alter table public.intake_identification_feedback enable row level security;
create policy intake_identifications_select_own on public.intake_identifications for select
    to authenticated using (user_id = auth.uid());
create policy intake_identification_feedback_select_own on public.intake_identification_feedback for select
    to authenticated using (user_id = auth.uid());
grant select on public.intake_identifications, public.intake_identification_feedback to authenticated;
grant select, insert, update on public.intake_identifications, public.intake_identification_feedback
    to service_role;
