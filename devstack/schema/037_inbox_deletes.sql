-- SPDX-License-Identifier: GPL-3.0-or-later
-- A member deletes messages addressed to them that stand outside conversations (staff notices, the
-- inbox's own mail). A conversation's message stays: it is the other member's thread as well.
create policy messages_recipient_delete on public.messages for delete to authenticated
    using (recipient_id = auth.uid() and conversation_id is null);
