-- SPDX-License-Identifier: GPL-3.0-or-later
-- Demo vault for `scripts/devstack up --seed`: two members who accepted the current terms, with a
-- varied collection. Tests never write these rows. Run by psql with -v backend_url=<address>.
--
-- Values use the app's own vocabularies: category keys, steel keys of the steel table, handle
-- materials of the material table, lock, opener, shape, grind and condition keys of the editor's
-- choice lists, spec keys of each category, maintenance action keys. Dates count back from today so
-- that the demo never ages. Every item's cover is a painted JPEG (dadav_devstack --seed-images).

insert into auth.users (id, email, phone, raw_user_meta_data, email_confirmed_at, phone_confirmed_at) values
    ('11111111-1111-4111-8111-111111111111', 'ava@example.com', '15550100001',
     '{"display_name": "Ava Demo", "preferred_home": "vault"}', now(), now()),
    ('22222222-2222-4222-8222-222222222222', 'ben@example.com', '15550100002',
     '{"display_name": "Ben Demo"}', now(), now());

-- The terms version is the app's current one (kCurrentTermsVersion); the demo e2e test checks it.
update public.profiles p set
    display_name = d.display_name, handle = d.handle, bio = d.bio, is_public = d.public,
    terms_accepted_at = now(), terms_version = '2026-06-19', default_currency = d.currency
from (values ('11111111-1111-4111-8111-111111111111'::uuid, 'Ava Demo', 'ava', 'USD',
              'Folders, flashlights and a few watches. Titanium when I can.', true),
             ('22222222-2222-4222-8222-222222222222'::uuid, 'Ben Demo', 'ben', 'EUR',
              'Old slipjoints and shop tools.', false))
    as d(id, display_name, handle, currency, bio, public)
where p.id = d.id;
select public.dev_make_staff('11111111-1111-4111-8111-111111111111');

insert into public.sub_vaults (id, user_id, name, position) values
    ('a0000000-0000-4000-8000-000000000001', '11111111-1111-4111-8111-111111111111', 'Daily carry', 1),
    ('a0000000-0000-4000-8000-000000000002', '11111111-1111-4111-8111-111111111111', 'Safe queens', 2),
    ('a0000000-0000-4000-8000-000000000003', '22222222-2222-4222-8222-222222222222', 'Workshop', 1);

insert into public.labels (id, user_id, name, color) values
    ('b0000000-0000-4000-8000-000000000001', '11111111-1111-4111-8111-111111111111', 'Grail', 'amber'),
    ('b0000000-0000-4000-8000-000000000002', '11111111-1111-4111-8111-111111111111', 'Gift', 'rose'),
    ('b0000000-0000-4000-8000-000000000003', '11111111-1111-4111-8111-111111111111', 'Needs sharpening', 'sky'),
    ('b0000000-0000-4000-8000-000000000004', '11111111-1111-4111-8111-111111111111', 'Titanium', 'violet'),
    ('b0000000-0000-4000-8000-000000000005', '11111111-1111-4111-8111-111111111111', 'Sprint run', 'cyan'),
    ('b0000000-0000-4000-8000-000000000006', '22222222-2222-4222-8222-222222222222', 'Vintage', 'emerald'),
    ('b0000000-0000-4000-8000-000000000007', '22222222-2222-4222-8222-222222222222', 'Shop use', 'orange');

-- One row per item. who: a(va) or b(en); state: active, sold or trash; vault: c(arry), s(afe queens),
-- w(orkshop) or none; owned: days since it was acquired.
create temporary table demo_items (
    who text, n int, category text, brand text, model text, variant text, steel text, handle text,
    lock text, opener text, shape text, grind text, blade_mm numeric, weight_g numeric, price numeric,
    value numeric, vault text, favorite boolean, condition text, owned int, source text, state text,
    specs jsonb, notes text);
insert into demo_items values
    ('a', 1, 'knife', 'Spyderco', 'Paramilitary 2', 'Black G-10', 's30v', 'G-10', 'compression_lock',
     'spydie_hole', 'leaf', 'full_flat', 87.6, 109, 189.95, 175, 'c', true, 'user', 940, 'Online dealer',
     'active', '{}', 'Carried most days since the first week.'),
    ('a', 2, 'knife', 'Benchmade', 'Bugout 535-3', 'Carbon fiber scales', 's90v', 'Carbon Fiber', 'axis_lock',
     'thumb_stud', 'drop_point', 'full_flat', 82.0, 52, 280, 265, 'c', false, 'excellent', 610, 'Local shop',
     'active', '{}', null),
    ('a', 3, 'knife', 'Chris Reeve', 'Sebenza 31', 'Large, plain', 'magnacut', 'Titanium', 'frame_lock',
     'thumb_stud', 'drop_point', 'hollow', 91.4, 94, 495, 560, 's', true, 'like_new', 420, 'Online dealer',
     'active', '{}', 'Serviced by the maker last spring.'),
    ('a', 4, 'knife', 'Hinderer', 'XM-18 3.5', 'Spanto, battle blue', '20cv', 'Titanium', 'frame_lock',
     'flipper_tab', 'tanto', 'flat_saber', 88.9, 156, 425, 480, 's', false, 'mint', 365, 'Blade show',
     'active', '{}', null),
    ('a', 5, 'knife', 'Victorinox', 'Cadet Alox', 'Silver', '14116', 'Aluminum', 'slip_joint',
     'nail_nick', 'spear_point', 'full_flat', 64.0, 39, 38, 35, null, false, 'very_good', 1500, 'Gift',
     'active', '{}', null),
    ('a', 6, 'knife', 'Civivi', 'Elementum', 'Ebony micarta', '14c28n', 'Micarta', 'liner_lock',
     'flipper_tab', 'drop_point', 'full_flat', 75.4, 76, 59.95, 52, null, false, 'user', 700, 'Online dealer',
     'active', '{}', null),
    ('a', 7, 'knife', 'Microtech', 'Ultratech', 'Stonewash, double edge', 'm390', 'Aluminum', null,
     'otf_double_action', 'dagger', 'hollow', 87.6, 91, 280, 310, 's', true, 'excellent', 280, 'Online dealer',
     'active', '{}', null),
    ('a', 8, 'knife', 'Buck', '110 Folding Hunter', 'Ebony dymondwood', '420hc', 'Wood', 'back_lock',
     'nail_nick', 'clip_point', 'hollow', 95.3, 204, 65, 70, null, false, 'very_good', 2100, 'Gift',
     'active', '{}', 'My father''s old model, bought new to match.'),
    ('a', 9, 'knife', 'Opinel', 'No. 8', 'Beech', '12c27', 'Wood', 'ring_lock',
     'nail_nick', 'clip_point', 'full_flat', 85.0, 45, 21.5, 20, null, false, 'user', 1200, 'Local shop',
     'active', '{}', null),
    ('a', 10, 'knife', 'Emerson', 'CQC-7', 'Wave, stonewash', '154cm', 'G-10', 'liner_lock',
     'wave', 'tanto', 'chisel', 83.8, 125, 235, 250, null, false, 'excellent', 530, 'Blade show',
     'active', '{}', null),
    ('a', 11, 'knife', 'Spyderco', 'Manix 2', 'Cruwear sprint', 'cruwear', 'G-10', 'ball_bearing_lock',
     'spydie_hole', 'leaf', 'full_flat', 86.0, 147, 210, 240, null, false, 'mint', 150, 'Online dealer',
     'active', '{}', null),
    ('a', 12, 'knife', 'Benchmade', '940 Osborne', 'Green aluminum', 's90v', 'Aluminum', 'axis_lock',
     'thumb_stud', 'reverse_tanto', 'full_flat', 87.4, 82, 225, 215, null, false, 'excellent', 820, 'Online dealer',
     'active', '{}', null),
    ('a', 13, 'knife', 'Esee', 'Izula', 'Black, paracord wrap', '1095', 'Micarta', 'fixed_blade',
     null, 'drop_point', 'full_flat', 69.9, 57, 80, 75, null, false, 'user', 1100, 'Local shop',
     'active', '{}', null),
    ('a', 14, 'knife', 'Kizer', 'Drop Bear', 'Green micarta', 'nitro-v', 'Micarta', 'liner_lock',
     'flipper_tab', 'drop_point', 'full_flat', 79.0, 79, 70, 85, null, false, 'like_new', 400, 'Online dealer',
     'sold', '{}', null),
    ('a', 15, 'knife', 'Kershaw', 'Leek', 'Bead blasted', '14c28n', 'Stainless', 'frame_lock',
     'assisted', 'modified_wharncliffe', 'hollow', 76.2, 85, 55, 40, null, false, 'beater', 1800, 'Local shop',
     'trash', '{}', null),
    ('a', 16, 'pen', 'Tactile Turn', 'Bolt Action Pen', 'Standard, bead blasted', '', 'Titanium', null, null,
     null, null, null, 39, 99, 95, 'c', false, 'user', 650, 'Online dealer', 'active',
     '{"pen_type": "Ballpoint", "refill": "Parker-style G2", "cap_style": "Capless/retractable"}', null),
    ('a', 17, 'pen', 'Fisher', 'Space Pen Bullet', 'Raw brass', '', 'Brass', null, null,
     null, null, null, 27, 30, 28, null, false, 'very_good', 980, 'Gift', 'active',
     '{"pen_type": "Ballpoint", "cap_style": "Snap cap", "refill": "PR4 pressurized"}', null),
    ('a', 18, 'pen', 'Lamy', 'AL-star', 'Graphite', '', 'Aluminum', null, null,
     null, null, null, 22, 35, 32, null, false, 'excellent', 330, 'Local shop', 'active',
     '{"pen_type": "Fountain", "nib_size": "F", "nib_material": "Steel", "filling_system": "Cartridge/converter", "cap_style": "Snap cap"}',
     null),
    ('a', 19, 'flashlight', 'Olight', 'Baton 3', 'Black', '', 'Aluminum', null, null,
     null, null, null, 53, 69.95, 55, 'c', false, 'user', 590, 'Online dealer', 'active',
     '{"max_lumens": 1200, "throw_m": 166, "battery": "CR123A", "switch_type": "Side switch", "usb_c_charging": true}',
     null),
    ('a', 20, 'flashlight', 'Zebralight', 'SC64c', 'Neutral white', '', 'Aluminum', null, null,
     null, null, null, 61, 85, 80, null, false, 'excellent', 720, 'Online dealer', 'active',
     '{"max_lumens": 1300, "battery": "18650", "switch_type": "Side switch", "beam": "Flood"}', null),
    ('a', 21, 'flashlight', 'Emisar', 'D4V2', 'Copper, 5000K', '', 'Copper', null, null,
     null, null, null, 132, 65, 75, null, true, 'like_new', 210, 'Online dealer', 'active',
     '{"emitter": "Nichia 519A", "max_lumens": 4500, "battery": "18650", "ui_firmware": "Anduril 2", "tint_cct": "5000K"}',
     null),
    ('a', 22, 'zippo', 'Zippo', '200 Brushed Chrome', 'Regular case', '', 'Stainless', null, null,
     null, null, null, 57, 22.95, 25, null, false, 'user', 1400, 'Local shop', 'active',
     '{"insert": "Standard wick", "finish": "Brushed chrome", "date_code": "K 23", "windproof": true}', null),
    ('a', 23, 'zippo', 'Zippo', '1941 Replica', 'Solid brass', '', 'Brass', null, null,
     null, null, null, 56, 39, 45, null, false, 'excellent', 480, 'Online dealer', 'active',
     '{"insert": "Standard wick", "finish": "Brass", "date_code": "E 22", "windproof": true}', null),
    ('a', 24, 'watch', 'Seiko', 'SKX007', 'Jubilee bracelet', '', 'Stainless', null, null,
     null, null, null, 150, 280, 420, 's', true, 'very_good', 2400, 'Online dealer', 'active',
     '{"movement": "Automatic", "caliber": "7S26", "case_diameter_mm": 42.5, "water_resistance_m": 200, "crystal": "Mineral", "bezel": "Dive (uni)", "bracelet_strap": "Bracelet"}',
     null),
    ('a', 25, 'watch', 'Casio', 'G-Shock GMW-B5000D', 'Full metal silver', '', 'Stainless', null, null,
     null, null, null, 167, 550, 480, 'c', false, 'user', 800, 'Local shop', 'active',
     '{"movement": "Solar quartz", "caliber": "3459", "case_diameter_mm": 43.2, "water_resistance_m": 200, "crystal": "Mineral", "complications": "World time, Bluetooth sync"}',
     null),
    ('a', 26, 'watch', 'Hamilton', 'Khaki Field Mechanical', '38 mm, black dial', '', 'Stainless', null, null,
     null, null, null, 50, 475, 450, null, false, 'excellent', 300, 'Online dealer', 'active',
     '{"movement": "Manual wind", "caliber": "H-50", "case_diameter_mm": 38, "water_resistance_m": 50, "crystal": "Sapphire", "bracelet_strap": "NATO"}',
     null),
    ('a', 27, 'multitool', 'Leatherman', 'Wave+', 'Stainless', '420hc', 'Stainless', null, null,
     null, null, null, 241, 109.95, 95, null, false, 'user', 1300, 'Local shop', 'active',
     '{"tool_count": 18, "primary_blade_steel": "420HC", "one_hand_opening": true, "locking_tools": true, "pliers_type": "Needlenose", "scissors": true}',
     null),
    ('a', 28, 'multitool', 'Leatherman', 'Arc', 'Black DLC', 'magnacut', 'Stainless', null, null,
     null, null, null, 235, 229.95, 220, null, false, 'mint', 90, 'Online dealer', 'active',
     '{"tool_count": 20, "primary_blade_steel": "MagnaCut", "one_hand_opening": true, "locking_tools": true, "pliers_type": "Needlenose", "scissors": true}',
     null),
    ('a', 29, 'wallet', 'Ridge', 'Titanium Wallet', 'Burnt titanium', '', 'Titanium', null, null,
     null, null, null, 68, 125, 90, 'c', false, 'user', 760, 'Online dealer', 'active', '{}', null),
    ('a', 30, 'keychain', 'Nite Ize', 'S-Biner Dual', 'Size 4', '', 'Stainless', null, null,
     null, null, null, 12, 7.99, 8, null, false, 'user', 1600, 'Local shop', 'active', '{}', null),
    ('a', 31, 'fidget', 'Lautie', 'Haptic Slider', 'Zirconium, polished', '', 'Zirconium', null, null,
     null, null, null, 48, 150, 185, null, false, 'mint', 120, 'Blade show', 'active', '{}', null),
    ('a', 32, 'prybar', 'Big Idea Design', 'Ti Pry Bar', 'Stonewashed', '', 'Titanium', null, null,
     null, null, null, 19, 40, 38, null, false, 'user', 850, 'Online dealer', 'active', '{}', null),
    ('a', 33, 'coin', 'Lautie', 'Worry Coin', 'Copper, 2023', '', 'Copper', null, null,
     null, null, null, 31, 25, 30, null, false, 'excellent', 400, 'Blade show', 'active',
     '{"year": 2023, "composition": "Copper", "diameter_mm": 38, "grade": "Raw/ungraded"}', null),
    ('a', 34, 'bead', 'Lanyard Works', 'Skull Bead', 'Zirconium', '', 'Zirconium', null, null,
     null, null, null, 9, 35, 40, null, false, 'excellent', 260, 'Blade show', 'active', '{}', null),
    ('a', 35, 'notebook', 'Field Notes', 'Original Kraft', '3-pack', '', null, null, null,
     null, null, null, 40, 12.95, 13, null, false, 'mint', 60, 'Local shop', 'active', '{}', null),
    ('a', 36, 'compass', 'Suunto', 'A-10', 'Baseplate', '', null, null, null,
     null, null, null, 23, 24.99, 22, null, false, 'very_good', 1700, 'Local shop', 'active', '{}', null),
    ('a', 37, 'bag', 'Maxpedition', 'Fatty Pocket Organizer', 'Khaki', '', null, null, null,
     null, null, null, 198, 44.99, 40, null, false, 'user', 1900, 'Online dealer', 'active', '{}', null),
    ('a', 38, 'other', 'Exotac', 'titanLIGHT', 'Peanut lighter', '', 'Titanium', null, null,
     null, null, null, 30, 49.99, 45, 'c', false, 'user', 500, 'Online dealer', 'active', '{}', null),
    ('b', 1, 'knife', 'Case', 'Trapper', 'Amber jigged bone', '420hc', 'Wood', 'slip_joint',
     'nail_nick', 'clip_point', 'hollow', 88.9, 99, 75, 90, null, true, 'very_good', 3000, 'Local shop',
     'active', '{}', null),
    ('b', 2, 'knife', 'Schrade', 'Old Timer 8OT', 'Sawcut delrin', '1095', 'Wood', 'slip_joint',
     'nail_nick', 'clip_point', 'hollow', 76.2, 85, 30, 45, null, false, 'user', 4000, 'Flea market',
     'active', '{}', null),
    ('b', 3, 'knife', 'Mora', 'Companion', 'Black', '12c27', 'G-10', 'fixed_blade',
     null, 'drop_point', 'scandi', 104.0, 113, 18, 15, 'w', false, 'beater', 900, 'Local shop',
     'active', '{}', null),
    ('b', 4, 'knife', 'Cold Steel', '4-Max Scout', 'Black', 'aus-10', 'G-10', 'tri_ad',
     'thumb_stud', 'clip_point', 'full_flat', 102.0, 170, 60, 55, null, false, 'user', 700, 'Online dealer',
     'active', '{}', null),
    ('b', 5, 'multitool', 'Victorinox', 'SwissTool', 'Plain', '14116', 'Stainless', null, null,
     null, null, null, 280, 120, 110, 'w', false, 'user', 2200, 'Local shop', 'active',
     '{"tool_count": 27, "locking_tools": true, "pliers_type": "Needlenose"}', null),
    ('b', 6, 'flashlight', 'Maglite', 'Mini AA', 'Red', '', 'Aluminum', null, null,
     null, null, null, 88, 20, 15, 'w', false, 'beater', 5000, 'Gift', 'active',
     '{"battery": "AA", "switch_type": "Twist head"}', null),
    ('b', 7, 'pen', 'Parker', 'Jotter', 'Stainless, chrome trim', '', 'Stainless', null, null,
     null, null, null, 16, 15, 15, null, false, 'user', 1300, 'Gift', 'active',
     '{"pen_type": "Ballpoint", "cap_style": "Capless/retractable"}', null),
    ('b', 8, 'watch', 'Timex', 'Expedition Scout', '40 mm, leather', '', 'Copper', null, null,
     null, null, null, 45, 45, 40, null, false, 'user', 1000, 'Local shop', 'active',
     '{"movement": "Quartz", "case_diameter_mm": 40, "water_resistance_m": 50, "bracelet_strap": "Leather"}', null),
    ('b', 9, 'zippo', 'Zippo', 'Vintage Slim', 'High polish', '', 'Stainless', null, null,
     null, null, null, 42, 30, 35, null, false, 'excellent', 700, 'Flea market', 'sold',
     '{"insert": "Standard wick", "finish": "High polish", "windproof": true}', null),
    ('b', 10, 'knife', 'Esee', 'Izula', 'Desert tan', '1095', 'Micarta', 'fixed_blade',
     null, 'drop_point', 'full_flat', 69.9, 57, 80, 75, null, false, 'user', 600, 'Online dealer',
     'active', '{}', null),
    ('b', 11, 'wallet', 'Bellroy', 'Note Sleeve', 'Cocoa leather', '', null, null, null,
     null, null, null, 60, 89, 60, null, false, 'user', 1100, 'Online dealer', 'active', '{}', null),
    ('b', 12, 'knife', 'Higonokami', 'Aogami', 'Brass handle', 'aogami-super', 'Brass', 'friction_folder',
     'lever_release', 'straight_back', 'chisel', 75.0, 36, 25, 28, null, false, 'user', 1400, 'Online dealer',
     'active', '{}', null);

-- Items get readable ids: d1... for Ava, d2... for Ben, ending in the row's number. Inserted in
-- number order, so that the inventory numbers follow it.
insert into public.knives (id, user_id, sub_vault_id, category, brand, model, variant, blade_steel, handle_material,
    lock_type, opener, blade_shape, blade_grind, blade_length_mm, weight_g, purchase_price, shipping_cost,
    purchase_currency, acquired_date, acquired_from, current_value, current_value_low, current_value_high,
    value_sample_size, value_source, value_updated_at, retail_price, is_favorite, has_box, box_condition,
    condition, tags, pocket_clip, bearings, sold_at, sold_price, sold_currency, sold_to, sold_via, sold_fees,
    sold_shipping, sold_notes, is_archived, deleted_at, notes, rating_price, rating_value, rating_quality,
    cover_image_url, specs)
select
    d.id, d.owner,
    case d.vault when 'c' then 'a0000000-0000-4000-8000-000000000001'::uuid
                 when 's' then 'a0000000-0000-4000-8000-000000000002'::uuid
                 when 'w' then 'a0000000-0000-4000-8000-000000000003'::uuid end,
    i.category, i.brand, i.model, i.variant, i.steel, i.handle, i.lock,
    case when i.opener is not null then array[i.opener] end,
    i.shape, i.grind, i.blade_mm, i.weight_g,
    i.price, case when i.n % 5 = 0 then 8.5 end, d.currency,
    current_date - i.owned, i.source,
    -- Valuations are in US dollars. Every fourth is the member's own figure; the rest are estimates
    -- from a few sold comparables.
    i.value,
    case when i.n % 4 <> 0 then round(i.value * 0.85) end,
    case when i.n % 4 <> 0 then round(i.value * 1.15) end,
    case when i.n % 4 <> 0 then 3 + i.n % 9 end,
    case when i.n % 4 = 0 then 'user' else 'ai' end,
    now() - make_interval(days => i.n),
    round(i.price * 1.1, 2), i.favorite, i.n % 2 = 0, case when i.n % 2 = 0 then 'good' end,
    i.condition,
    case when i.category = 'knife' then array['edc'] else '{}' end,
    case when i.category = 'knife' and i.lock is distinct from 'fixed_blade' and i.lock is not null
         then 'Tip-up, right' end,
    case when i.lock in ('axis_lock', 'frame_lock', 'compression_lock', 'ball_bearing_lock') then 'caged_ball' end,
    case when i.state = 'sold' then now() - interval '12 days' end,
    case when i.state = 'sold' then round(i.value * 1.1) end,
    case when i.state = 'sold' then d.currency end,
    case when i.state = 'sold' then 'A forum member' end,
    case when i.state = 'sold' then 'Forum' end,
    case when i.state = 'sold' then 4.5 end,
    case when i.state = 'sold' then 6 end,
    case when i.state = 'sold' then 'Shipped with the original box and a thank-you note.' end,
    i.state = 'trash',
    case when i.state = 'trash' then now() - interval '6 days' end,
    i.notes,
    case when i.favorite then 4 end, case when i.favorite then 5 end, case when i.favorite then 5 end,
    :'backend_url' || '/storage/v1/object/public/knife-covers/' || d.owner || '/' || d.id || '/cover.jpg',
    i.specs
from demo_items i
cross join lateral (
    select case i.who when 'a' then '11111111-1111-4111-8111-111111111111'::uuid
                      else '22222222-2222-4222-8222-222222222222'::uuid end as owner,
           (case i.who when 'a' then 'd1' else 'd2' end || '000000-0000-4000-8000-'
                || lpad(i.n::text, 12, '0'))::uuid as id,
           case i.who when 'a' then 'USD' else 'EUR' end as currency,
           i.vault
) d
order by i.who, i.n;

-- The hero photo of each favourite is its cover; the Sebenza has two more views in its gallery.
insert into public.knife_photos (knife_id, user_id, storage_path, is_hero, sort_order)
select id, user_id, cover_image_url, true, 0 from public.knives where is_favorite;
insert into public.knife_photos (knife_id, user_id, storage_path, is_hero, sort_order)
select id, user_id, replace(cover_image_url, '/cover.jpg', '/' || v.name || '.jpg'), false, v.sort_order
from public.knives
cross join (values ('open', 1), ('spine', 2)) as v(name, sort_order)
where id = 'd1000000-0000-4000-8000-000000000003';

insert into public.knife_labels (knife_id, label_id, user_id)
select k.id, l.id, k.user_id
from public.knives k
join public.labels l on l.user_id = k.user_id
where (l.name = 'Grail' and k.is_favorite and k.category in ('knife', 'watch'))
   or (l.name = 'Titanium' and k.handle_material = 'Titanium')
   or (l.name = 'Needs sharpening' and k.condition in ('user', 'beater') and k.category = 'knife')
   or (l.name = 'Gift' and k.acquired_from = 'Gift')
   or (l.name = 'Sprint run' and k.variant ilike '%sprint%')
   or (l.name = 'Vintage' and k.brand in ('Case', 'Schrade', 'Higonokami'))
   or (l.name = 'Shop use' and k.sub_vault_id = 'a0000000-0000-4000-8000-000000000003');

-- The Paramilitary 2's care: two earlier sessions (a sharpening; a clean with the pivot oiled in
-- the same sitting, which shares its created_at) and a recent strop and look-over. Its pivot is
-- overdue (an inbox reminder), its next sharpening is three weeks out.
insert into public.maintenance_log (user_id, knife_id, action_type, action_date, notes, cost, duration_minutes,
    performed_by, sharpening_angle, sharpening_grit_low, sharpening_grit_high, pivot_lubricant, torque_inlb,
    created_at)
select '11111111-1111-4111-8111-111111111111', 'd1000000-0000-4000-8000-000000000001', e.action, e.done, e.notes,
       e.cost, e.minutes, e.who, e.angle, e.grit_low, e.grit_high, e.lubricant, e.torque, e.done
from (values
    ('sharpening', now() - interval '40 days', 'Back to 15 degrees a side on the guided system.', null::numeric, 35,
     'owner', 15::numeric, 400, 1000, null, null::numeric),
    ('clean', now() - interval '95 days', 'Took the pocket lint out after a dusty week.', null, 20,
     'owner', null, null, null, null, null),
    ('pivot_lubrication', now() - interval '95 days', null, 12.5, null,
     'owner', null, null, null, 'Nano-Oil 10', 18),
    ('stropping', now() - interval '12 days', 'Green compound on leather.', null, 5,
     'owner', 15, null, null, null, null),
    ('inspection', now() - interval '3 days', 'Lock up still early; clip tight.', null, null,
     'owner', null, null, null, null, null))
    as e(action, done, notes, cost, minutes, who, angle, grit_low, grit_high, lubricant, torque);
insert into public.maintenance_reminders (user_id, knife_id, action_type, interval_days, next_due, enabled)
values
    ('11111111-1111-4111-8111-111111111111', 'd1000000-0000-4000-8000-000000000001', 'pivot_lubrication', 90,
     current_date - 5, true),
    ('11111111-1111-4111-8111-111111111111', 'd1000000-0000-4000-8000-000000000001', 'sharpening', 60,
     current_date + 20, true),
    ('11111111-1111-4111-8111-111111111111', 'd1000000-0000-4000-8000-000000000021', 'battery_check', 30,
     current_date + 9, true);

-- The Sebenza's journal, newest first when read; one entry is on its shared page.
insert into public.knife_journal (knife_id, user_id, entry_date, body, is_public, created_at)
select 'd1000000-0000-4000-8000-000000000003', '11111111-1111-4111-8111-111111111111',
       to_char(current_date - j.days_ago, 'YYYY-MM-DD'), j.body, j.public, now() - make_interval(days => j.days_ago)
from (values
    (420, 'Finally. Picked it up the day it was listed; the lockup is perfect and the action is like glass.', true),
    (300, 'First long hike with it. Cut cord, opened a dozen packages and made feather sticks at camp.', false),
    (180, 'Sent it back for the maker''s service: new washers and a touch-up of the edge.', false),
    (14, 'Ten years of this model in my pocket, counting the older one. Still the one I reach for.', true))
    as j(days_ago, body, public);

-- Today's carry: the Daily carry sub-vault, its categories in the order of their first item.
with carry as (
    select id, category, inventory_no from public.knives
    where sub_vault_id = 'a0000000-0000-4000-8000-000000000001' and not is_archived and sold_at is null)
insert into public.daily_carry (user_id, carry_date, item_ids, categories, is_public, caption)
select '11111111-1111-4111-8111-111111111111', current_date,
       array(select id::text from carry order by inventory_no),
       array(select category from carry group by category order by min(inventory_no)),
       true, 'Office day, light rain';

insert into public.wishlists (id, user_id, name, position) values
    ('c0000000-0000-4000-8000-000000000001', '11111111-1111-4111-8111-111111111111', 'Next up', 0);
insert into public.wishlist_items (list_id, user_id, category, brand, model, blade_steel, retail_price, target_price)
values ('c0000000-0000-4000-8000-000000000001', '11111111-1111-4111-8111-111111111111', 'knife', 'Spyderco',
        'Shaman', 's30v', 230, 199),
       ('c0000000-0000-4000-8000-000000000001', '11111111-1111-4111-8111-111111111111', 'watch', 'Seiko',
        'SPB143', null, 1200, 950);

-- Inbox: Ben asks Ava to be friends and to compare vaults; the Paramilitary's pivot reminder is due.
insert into public.friendships (requester_id, addressee_id)
values ('22222222-2222-4222-8222-222222222222', '11111111-1111-4111-8111-111111111111');
insert into public.vault_comparisons (initiator_id, partner_id)
values ('22222222-2222-4222-8222-222222222222', '11111111-1111-4111-8111-111111111111');

-- AI credits: Ava has bought some and has her monthly allowance; Ben has only the allowance.
update public.profiles set credit_balance = 40, allowance_balance = 25 where id = '11111111-1111-4111-8111-111111111111';
update public.profiles set allowance_balance = 25 where id = '22222222-2222-4222-8222-222222222222';

-- The members' screens beyond the vault.
\ir demo_community.sql
