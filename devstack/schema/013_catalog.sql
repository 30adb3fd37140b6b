-- SPDX-License-Identifier: GPL-3.0-or-later
-- The reference catalogue that the item editor searches: known models, each with the draft that
-- fills the form. Every member may read it; only the service writes it.
create table public.catalog_models (
    id uuid primary key default gen_random_uuid(),
    brand text not null,
    model text not null,
    variant text,
    image_url text,
    draft jsonb not null default '{}'::jsonb check (jsonb_typeof(draft) = 'object'),
    created_at timestamptz not null default now()
);
create index catalog_models_brand_model_idx on public.catalog_models (brand, model);
alter table public.catalog_models enable row level security;
create policy catalog_models_read on public.catalog_models for select to authenticated using (true);
grant select on public.catalog_models to authenticated;
grant select, insert, update, delete on public.catalog_models to service_role;

insert into public.catalog_models (brand, model, variant, image_url, draft) values
    ('Spyderco', 'Para 3', 'C223GP', null,
     '{"category":"knife","brand":"Spyderco","model":"Para 3","variant":"C223GP","blade_steel":"CPM S45VN",
       "blade_shape":"leaf","lock_type":"compression_lock","opener":["thumb_hole"],"blade_length_mm":75.2,
       "blade_thickness_mm":3.6,"handle_length_mm":95.3,"weight_g":96.4,"handle_material":"G-10",
       "scale_color":"Black","retail_price":225}'),
    ('Spyderco', 'Paramilitary 2', 'C81GP', null,
     '{"category":"knife","brand":"Spyderco","model":"Paramilitary 2","variant":"C81GP",
       "blade_steel":"CPM S45VN","blade_shape":"leaf","lock_type":"compression_lock",
       "opener":["thumb_hole"],"blade_length_mm":87.6,"weight_g":110.6,"handle_material":"G-10"}'),
    ('Benchmade', 'Bugout', '535', null,
     '{"category":"knife","brand":"Benchmade","model":"Bugout","variant":"535","blade_steel":"CPM S30V",
       "blade_shape":"drop_point","lock_type":"crossbar_lock","blade_length_mm":82.0,"weight_g":52.4,
       "handle_material":"Grivory","retail_price":170}'),
    ('Benchmade', 'Mini Bugout', '533', null,
     '{"category":"knife","brand":"Benchmade","model":"Mini Bugout","variant":"533","blade_steel":"CPM S30V",
       "blade_length_mm":71.9,"weight_g":42.5}'),
    ('Olight', 'Warrior Mini 3', null, null,
     '{"category":"flashlight","brand":"Olight","model":"Warrior Mini 3",
       "specs":{"max_lumens":1750,"battery":"18650","usb_c_charging":true}}'),
    ('Lamy', 'Safari', 'Fountain', null,
     '{"category":"pen","brand":"Lamy","model":"Safari","variant":"Fountain",
       "specs":{"pen_type":"Fountain","refill":"T10"}}'),
    -- Wildcards in a name, so that a search for "100%" or "A_B" is shown to match them literally.
    ('Acme', '100% Titanium', null, null, '{"category":"knife","brand":"Acme","model":"100% Titanium"}'),
    ('Acme', 'A_B Slip', null, null, '{"category":"knife","brand":"Acme","model":"A_B Slip"}');
