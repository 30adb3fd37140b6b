// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_dialog.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_access.h"
#include "shared/glass_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace dadav {

namespace {

// Opens staff forms in a modal dialog and withdraws a form once the access it was opened under
// changes. showNativeAdminDialog records the account and role, puts an AdminDialogAccess inside an
// AdminDialogOverlay and awaits the overlay's result. The first swaps the form for a notice on a
// mismatch; the second sizes the card and decides which clicks and keys may dismiss it. Buttons
// built by adminDialogForm find the overlay through ModalOverlay::of and finish it with their
// value.
constexpr int kAdminDialogWidth = 480;
// Names a dynamic property on the overlay: setAdminDialogBusy writes it through the ModalOverlay
// base, and the overlay's mouse and key handlers read it.
constexpr const char* kBusy = "adminDialogBusy";

// Who had access when the dialog opened.
struct AccessSnapshot {
    // Both fields are compared as optionals: two empty values are equal, and an empty one differs
    // from a set one, so losing the id or the role counts as a change.
    std::optional<QString> userId;
    std::optional<QString> role;
};

// The dialog's content: the form while the snapshot still holds, then the notice for good.
class AdminDialogAccess final : public QWidget {
public:
    AdminDialogAccess(ProviderContainer& container, AccessSnapshot snapshot, AdminFormBuilder form,
                      QWidget* parent)
        : QWidget(parent)
        , m_container(container)
        , m_snapshot(std::move(snapshot))
        , m_form(std::move(form)) {
        setObjectName(QStringLiteral("adminDialogAccess"));
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, 0, 0, 0);
        // Account and role come from separate providers and may change one after the other, so
        // either one triggers the same check.
        container.listen(this, adminAccountIdProvider, [this](const auto&, const auto&) { rebuild(); });
        container.listen(this, currentAdminRoleProvider, [this](const auto&, const auto&) { rebuild(); });
        // Neither listener asks to fire at once, so this call puts in the first content.
        rebuild();
    }

private:
    // Records a mismatch in m_closed, then shows the widget that fits. Nothing sets m_closed back
    // to false, so a role that is lost and regained still leaves the notice up.
    void rebuild() {
        const std::optional<QString> user = m_container.read(adminAccountIdProvider);
        const std::optional<QString> role = m_container.read(currentAdminRoleProvider);
        // The last test matters when the dialog is opened by someone who is not an admin: snapshot
        // and current role then agree, and only the comparison with kAdminRole closes the form.
        if (user != m_snapshot.userId || role != m_snapshot.role || role != kAdminRole)
            m_closed = true;
        // Stops when the right widget is already up: the notice once closed, the form before that.
        // Without this, a notification with unchanged values would build a second form and lose
        // what was typed.
        if (m_closed ? m_showingNotice : m_shown != nullptr)
            return;
        // Deletion waits for the event loop, so a form whose own handler led to the change is not
        // destroyed while that handler runs.
        if (m_shown)
            m_shown->deleteLater();
        m_shown = m_closed ? notice() : m_form(this);
        m_showingNotice = m_closed;
        m_column->addWidget(m_shown);
        if (m_closed) {
            // The form may have held the focus; the notice's button takes it.
            if (auto* close = m_shown->findChild<QPushButton*>(QStringLiteral("adminAccessClose")))
                close->setFocus();
        }
    }

    QWidget* notice() {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("adminAccessNotice"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(theme::spacing::md);
        auto* title = new QLabel(QStringLiteral("Admin access changed"), box);
        theme::setVariant(*title, QStringLiteral("title"));
        column->addWidget(title);
        auto* text = new QLabel(
            QStringLiteral("This form was closed because the account or its access changed."), box);
        text->setWordWrap(true);
        theme::setVariant(*text, QStringLiteral("muted"));
        column->addWidget(text);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* close = new QPushButton(QStringLiteral("Close"), box);
        close->setObjectName(QStringLiteral("adminAccessClose"));
        close->setAccessibleName(QStringLiteral("Close"));
        close->setAutoDefault(false);
        theme::setVariant(*close, QStringLiteral("text"));
        // Dismisses instead of finishing with a value, so the opener sees the same empty result as
        // for a cancelled dialog.
        connect(close, &QPushButton::clicked, this, [this] {
            if (ModalOverlay* dialog = ModalOverlay::of(this))
                dialog->dismiss();
        });
        row->addWidget(close);
        column->addLayout(row);
        return box;
    }

    ProviderContainer& m_container;
    AccessSnapshot m_snapshot;
    // Called at most once: after the form is up, rebuild returns early until the notice replaces
    // it for good.
    AdminFormBuilder m_form;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_shown = nullptr;
    bool m_closed = false;
    // Tells which of the two widgets m_shown holds; it lags behind m_closed just until rebuild has
    // made the swap.
    bool m_showingNotice = false;
};

// The overlay with its single centred card. The card becomes the panel only in setContent, so that
// has to come before start.
class AdminDialogOverlay final : public ModalOverlay {
public:
    // contentWidth measures the form alone, so the card's left and right margins are added: 600
    // gives 600 plus twice xxl. Zero or less selects the standard 480, which already includes the
    // margins.
    AdminDialogOverlay(QWidget& window, bool barrierDismissible, int contentWidth)
        : ModalOverlay(window, QStringLiteral("adminDialogScrim"))
        , m_barrierDismissible(barrierDismissible)
        , m_width(contentWidth > 0 ? contentWidth + 2 * theme::spacing::xxl : kAdminDialogWidth) {
        m_card = new GlassPanel(
            GlassPanel::Options{.margin = theme::spacing::xxl, .radius = theme::radius::hero}, this);
        m_card->setObjectName(QStringLiteral("adminDialog"));
    }

    void setContent(QWidget* content) {
        m_card->setChild(content);
        setPanel(m_card);
    }

    void start() { open(); }

protected:
    void placePanel() override {
        // At least lg stays free on each side, so a 480 wide dialog in a 400 wide window shrinks
        // to 400 minus twice lg.
        const int width = std::min(m_width, this->width() - 2 * theme::spacing::lg);
        // Wrapped text grows taller as it gets narrower, so the height is asked for at the width
        // just settled. It is then capped by the window as well, and a long form must scroll by
        // itself.
        const int wanted =
            m_card->hasHeightForWidth() ? m_card->heightForWidth(width) : m_card->sizeHint().height();
        const int height = std::min(wanted, this->height() - 2 * theme::spacing::lg);
        m_card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    }

    void mousePressEvent(QMouseEvent* event) override {
        // A property that was never set reads as false, so a dialog is not busy until its form
        // says so. A press that may not dismiss is accepted here, which keeps it from the base
        // handler and from parent widgets.
        if (m_barrierDismissible && !property(kBusy).toBool()) {
            ModalOverlay::mousePressEvent(event);
            return;
        }
        event->accept();
    }

    void keyPressEvent(QKeyEvent* event) override {
        // Just the busy state holds Escape back; m_barrierDismissible concerns presses only, so
        // Escape still reaches the base when taps outside are ignored.
        if (event->key() == Qt::Key_Escape && property(kBusy).toBool()) {
            event->accept();
            return;
        }
        ModalOverlay::keyPressEvent(event);
    }

private:
    GlassPanel* m_card = nullptr;
    bool m_barrierDismissible;
    int m_width;
};

} // namespace

// Does nothing for a null form or one without an overlay. The flag is not counted: a single false
// clears it, however many times true was set.
void setAdminDialogBusy(QWidget* form, bool busy) {
    if (ModalOverlay* dialog = form ? ModalOverlay::of(form) : nullptr)
        dialog->setProperty(kBusy, busy);
}

QCoro::Task<ModalResult> showNativeAdminDialog(AdminFormBuilder form, QWidget* context,
                                               ProviderContainer& container, bool barrierDismissible,
                                               int contentWidth) {
    // With no context there is no window to cover, and the caller gets the same empty result as
    // after a dismissal.
    if (!context)
        co_return std::nullopt;
    // Read before the form is built, so that later checks compare with the access at opening.
    AccessSnapshot snapshot{container.read(adminAccountIdProvider), container.read(currentAdminRoleProvider)};
    auto* dialog = new AdminDialogOverlay(*context->window(), barrierDismissible, contentWidth);
    dialog->setContent(new AdminDialogAccess(container, std::move(snapshot), std::move(form), dialog));
    dialog->start();
    // The future is copied into the coroutine's frame, so nothing after the wait touches the
    // dialog, which may be gone by then.
    const SharedFuture<ModalResult> result = dialog->result();
    co_return co_await result;
}

// The returned builder owns the description and only reads it, so it can run after the caller's
// own copy is gone.
AdminFormBuilder adminDialogForm(AdminDialogForm form) {
    return [form = std::move(form)](QWidget* parent) -> QWidget* {
        auto* box = new QWidget(parent);
        box->setObjectName(QStringLiteral("adminDialogForm"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(theme::spacing::md);
        auto* title = new QLabel(form.title, box);
        title->setObjectName(QStringLiteral("adminDialogTitle"));
        // Plain text keeps Qt from guessing at rich text, so a title containing "<b>" is shown as
        // typed.
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        theme::setVariant(*title, QStringLiteral("title"));
        column->addWidget(title);
        if (!form.message.isEmpty()) {
            auto* text = new QLabel(form.message, box);
            text->setObjectName(QStringLiteral("adminDialogMessage"));
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            theme::setVariant(*text, QStringLiteral("muted"));
            column->addWidget(text);
        }
        if (form.body)
            column->addWidget(form.body(box), 1);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        for (std::size_t i = 0; i < form.buttons.size(); ++i) {
            const DialogButton& b = form.buttons[i];
            auto* button = new QPushButton(b.label, box);
            button->setObjectName(b.key);
            button->setAccessibleName(b.label);
            button->setAutoDefault(false);
            // The index is cast to int because defaultButton may be -1, which matches no button;
            // with 1 the second button is the default.
            button->setDefault(static_cast<int>(i) == form.defaultButton);
            switch (b.kind) {
            case DialogButton::Kind::Text:
                theme::setVariant(*button, QStringLiteral("text"));
                break;
            case DialogButton::Kind::Outlined:
                theme::setVariant(*button, QStringLiteral("outlined"));
                break;
            case DialogButton::Kind::Destructive:
                theme::setVariant(*button, QStringLiteral("destructive"));
                break;
            case DialogButton::Kind::Filled:
                break;
            }
            // The value is copied because b refers into the builder's own data, which may be gone
            // when the button is clicked. With box as context, the connection ends when the form
            // is deleted.
            QObject::connect(button, &QPushButton::clicked, box, [box, value = b.value] {
                if (ModalOverlay* dialog = ModalOverlay::of(box))
                    dialog->finish(value);
            });
            row->addWidget(button);
        }
        column->addLayout(row);
        return box;
    };
}

// Cancel finishes with false, while a dismissal gives no value; adminConfirmed treats both as a
// no. No default button is set, so Delete is not the preselected answer.
AdminFormBuilder adminDeleteForm(const QString& title) {
    return adminDialogForm(
        {.title = title,
         .message = QString(),
         .buttons = {{QStringLiteral("Cancel"), QStringLiteral("adminDeleteCancel"), false},
                     {QStringLiteral("Delete"), QStringLiteral("adminDeleteConfirm"), true,
                      DialogButton::Kind::Destructive}}});
}

// The type is checked first because QVariant also converts other values: the number 1 or the text
// "yes" would become true. An empty result, false or another type all count as not confirmed.
bool adminConfirmed(const ModalResult& result) {
    return result && result->typeId() == QMetaType::Bool && result->toBool();
}

} // namespace dadav
