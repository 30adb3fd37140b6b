-- SPDX-License-Identifier: GPL-3.0-or-later
-- The demo members' life beyond their vaults, after demo.sql: The Case, shows, messages, a
-- giveaway, the carry feed, loans and wishlists. Each row is one the members' own actions (or the
-- service's, for the rows only the web API writes) could have made, so that the row rules hold:
-- a listing is its owner's item, a loan's parties are friends, a comment sits on a shared carry.
-- Rows every member reads (shows, giveaways, the board) lie outside what tests clear or count.

-- Friends: the two members are friends, so that loans between them and the friends list work; Ben's
-- comparison invite stays in Ava's inbox.
update public.friendships set status = 'accepted'
where requester_id = '22222222-2222-4222-8222-222222222222'
  and addressee_id = '11111111-1111-4111-8111-111111111111';

-- The Case: both members have accepted its terms; Ava lists her CQC-7, Ben looks for a Sodbuster and
-- asks about the listing in its thread.
update public.profiles set case_terms_accepted_at = now() - interval '30 days'
where id in ('11111111-1111-4111-8111-111111111111', '22222222-2222-4222-8222-222222222222');
update public.knives set for_sale_at = now() - interval '3 days', ask_kind = 'both', ask_price = 240,
    ask_currency = 'USD', ask_note = 'Open to trades for a good slipjoint.'
where id = 'd1000000-0000-4000-8000-000000000010';
insert into public.case_wants (id, user_id, title, brand, model, category, budget, currency, body, created_at)
values ('e1000000-0000-4000-8000-000000000001', '22222222-2222-4222-8222-222222222222',
        'ISO Case Sodbuster Jr, yellow delrin', 'Case', 'Sodbuster Jr', 'knife', 60, 'EUR',
        'Any year; a user is fine as long as the blade is straight.', now() - interval '2 days');
insert into public.case_comments (user_id, knife_id, body, created_at)
values ('22222222-2222-4222-8222-222222222222', 'd1000000-0000-4000-8000-000000000010',
        'Would you take a Trapper in amber bone for it?', now() - interval '1 day');

-- Shows: one in ten days and one in six weeks, each with Ben's approved booth. The later one stays
-- out of the thirty days whose shows the shows tests clear.
insert into public.shows (id, name, location, start_date, end_date, url, created_by) values
    ('e2000000-0000-4000-8000-000000000001', 'Blade Show West', 'Portland, OR', current_date + 10,
     current_date + 12, 'https://example.com/blade-show-west', '11111111-1111-4111-8111-111111111111'),
    ('e2000000-0000-4000-8000-000000000002', 'Great Lakes Knife Expo', 'Columbus, OH', current_date + 42,
     current_date + 43, 'https://example.com/great-lakes-expo', '11111111-1111-4111-8111-111111111111');
insert into public.exhibitor_listings (id, show_id, user_id, booth_number, display_name, blurb, status) values
    ('e2100000-0000-4000-8000-000000000001', 'e2000000-0000-4000-8000-000000000001',
     '22222222-2222-4222-8222-222222222222', '14', 'Ben''s Old Slipjoints',
     'Traditional folders, restored and sharpened; a few shop tools.', 'approved'),
    ('e2100000-0000-4000-8000-000000000002', 'e2000000-0000-4000-8000-000000000002',
     '22222222-2222-4222-8222-222222222222', 'B7', 'Ben''s Old Slipjoints',
     'Vintage Case and Schrade, and the stones to keep them sharp.', 'approved');

-- Messages: a direct conversation about the listing, as the web API writes one. Ben's last message
-- is new to Ava; each member has read up to their own last message.
insert into public.conversations (id, last_message_at, created_at)
values ('e3000000-0000-4000-8000-000000000001', now() - interval '2 hours', now() - interval '1 day');
insert into public.messages (conversation_id, sender_id, body, created_at) values
    ('e3000000-0000-4000-8000-000000000001', '22222222-2222-4222-8222-222222222222',
     'Hi Ava, saw your CQC-7 on The Case. Is the wave still crisp?', now() - interval '1 day'),
    ('e3000000-0000-4000-8000-000000000001', '11111111-1111-4111-8111-111111111111',
     'Hi Ben! Crisp as new. Are you at Blade Show West? I could bring it.', now() - interval '20 hours'),
    ('e3000000-0000-4000-8000-000000000001', '22222222-2222-4222-8222-222222222222',
     'Booth 14, all three days. Bring it and I''ll bring the Trapper.', now() - interval '2 hours');
insert into public.conversation_members (conversation_id, user_id, last_read_at) values
    ('e3000000-0000-4000-8000-000000000001', '11111111-1111-4111-8111-111111111111', now() - interval '20 hours'),
    ('e3000000-0000-4000-8000-000000000001', '22222222-2222-4222-8222-222222222222', now() - interval '2 hours');

-- Giveaways: this month's drop is open and Ava has a ticket. It ends later than the giveaways that
-- tests start, which run as the current one while they last.
insert into public.official_giveaways (id, title, prize, prize_value_usd, starts_at, ends_at) values
    ('e4000000-0000-4000-8000-000000000001', 'Monthly drop', 'A Spyderco Paramilitary 2 in a sprint-run steel',
     250, now() - interval '5 days', now() + interval '25 days');
insert into public.official_giveaway_entries (giveaway_id, user_id, tickets, created_at)
values ('e4000000-0000-4000-8000-000000000001', '11111111-1111-4111-8111-111111111111', 1,
        now() - interval '4 days');

-- The carry feed: Ben likes today's public carry of Ava's and comments on it.
insert into public.carry_likes (owner_id, carry_date, user_id)
values ('11111111-1111-4111-8111-111111111111', current_date, '22222222-2222-4222-8222-222222222222');
insert into public.carry_comments (owner_id, carry_date, user_id, body, created_at)
values ('11111111-1111-4111-8111-111111111111', current_date, '22222222-2222-4222-8222-222222222222',
        'The Baton 3 and the Para 2, a classic pair.', now() - interval '1 hour');

-- Loans, one each way: Ava has lent Ben her Elementum, and Ben has lent Ava his Mora. Each lender
-- recorded the loan of an item of their own and the borrower accepted it.
insert into public.loans (id, user_id, knife_id, state, lender_user_id, borrower_user_id, created_by, lender_note,
    loaned_at, due_at, item_brand, item_model, created_at) values
    ('e5000000-0000-4000-8000-000000000001', '11111111-1111-4111-8111-111111111111',
     'd1000000-0000-4000-8000-000000000006', 'active', '11111111-1111-4111-8111-111111111111',
     '22222222-2222-4222-8222-222222222222', '11111111-1111-4111-8111-111111111111',
     'For his trip; back before the show.', current_date - 9, current_date + 21, 'Civivi', 'Elementum',
     now() - interval '9 days'),
    ('e5000000-0000-4000-8000-000000000002', '22222222-2222-4222-8222-222222222222',
     'd2000000-0000-4000-8000-000000000003', 'active', '22222222-2222-4222-8222-222222222222',
     '11111111-1111-4111-8111-111111111111', '22222222-2222-4222-8222-222222222222',
     'Try it at camp before buying one.', current_date - 4, current_date + 10, 'Mora', 'Companion',
     now() - interval '4 days');

-- Wishlists: Ben keeps a list of his own and shares it with Ava; Ava shares her "Next up" with Ben.
insert into public.wishlists (id, user_id, name, position) values
    ('c0000000-0000-4000-8000-000000000002', '22222222-2222-4222-8222-222222222222', 'Shop wants', 0);
insert into public.wishlist_items (list_id, user_id, category, brand, model, blade_steel, retail_price, target_price)
values ('c0000000-0000-4000-8000-000000000002', '22222222-2222-4222-8222-222222222222', 'knife', 'Case',
        'Sodbuster Jr', '420hc', 65, 55),
       ('c0000000-0000-4000-8000-000000000002', '22222222-2222-4222-8222-222222222222', 'multitool',
        'Leatherman', 'Charge+', '420hc', 180, 150);
insert into public.wishlist_shares (list_id, user_id) values
    ('c0000000-0000-4000-8000-000000000002', '11111111-1111-4111-8111-111111111111'),
    ('c0000000-0000-4000-8000-000000000001', '22222222-2222-4222-8222-222222222222');
