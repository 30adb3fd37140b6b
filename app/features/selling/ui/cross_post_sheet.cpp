// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ui/cross_post_sheet.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/selling/flows/cross_post_controller.h"
#include "shared/bottom_sheet.h"
#include "shared/chip.h"
#include "shared/flow_layout.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the sheet in which a member lists a piece, either in the app's own Case or as text to copy
// to another venue. The widgets hold no state of their own: an edit goes to the controller, the
// controller signals a change, and update() writes its state back into the widgets. Because of
// that loop, write-backs block signals and leave text that already matches alone. Both views are
// built at the start and one is shown at a time, depending on the chosen venue. show() opens the
// sheet and waits for it.
const QString kPrivacy = QStringLiteral(
    "Members must sign in to browse The Case, where this piece, your photo, handle and asking price appear. "
    "Anyone with the share link you post can also see the piece and asking price. What you paid, your "
    "purchase "
    "history and private notes stay private.");

// The placeholder is the only visible label and disappears once there is text, so the same words
// are also set as the accessible name. `key` becomes the object name, and the parent owns the
// field.
QLineEdit* field(const QString& key, const QString& label, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(key);
    edit->setAccessibleName(label);
    edit->setPlaceholderText(label);
    return edit;
}

// The pattern limits characters, not the shape of the number: an empty field and a half-typed
// "12." must pass, or the member could not finish typing. A comma or a minus sign is refused. The
// hint merely asks an on-screen keyboard for digits; the validator does the refusing.
QLineEdit* priceField(const QString& key, const QString& label, QWidget* parent) {
    QLineEdit* edit = field(key, label, parent);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), edit));
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return edit;
}

// Starts without entries; fillCurrencies() supplies them at the first update().
QComboBox* currencyBox(const QString& key, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(key);
    box->setAccessibleName(QStringLiteral("Currency"));
    box->setMinimumWidth(96);
    return box;
}

// QLineEdit::setText() moves the caret to the end, so equal text must not be written again. If a
// member inserts a 2 into "150" to make "1250", the controller reports "1250" back, nothing is
// written and the caret stays after the 2.
void setText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) {
        const QSignalBlocker quiet(edit);
        edit->setText(text);
    }
}

// The sheet's body: built once, brought up to date from the controller after every change, so that
// a field keeps its caret while the member types.
class CrossPostView final : public QWidget {
public:
    // The controller is a child of this widget and is deleted with it. `container` is kept as a
    // reference and must outlive the sheet.
    CrossPostView(ProviderContainer& container, Knife knife, CrossPostController::Options options)
        : m_container(container)
        , m_controller(new CrossPostController(container, std::move(knife), std::move(options),
                                               Clock::system(), this)) {
        setObjectName(QStringLiteral("crossPostSheet"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(theme::spacing::md);
        // The build order is the order on screen. All the builders must have run before update(),
        // which uses their widgets without checking for null.
        buildHeader(*column);
        buildChips(*column);
        m_hint = mutedNote(QString(), this, QStringLiteral("crossPostHint"));
        column->addWidget(m_hint);
        buildCaseView(*column);
        buildSellView(*column);
        column->addStretch(1);
        connect(m_controller, &CrossPostController::changed, this, [this] { update(); });
        // The message is shown on the parent when there is one, and otherwise on the sheet's own
        // content.
        connect(m_controller, &CrossPostController::toast, this, [this](const QString& text, bool error) {
            showSnackBar(parentWidget() ? parentWidget() : this, {.text = text, .error = error});
        });
        // Nothing has been signalled yet, so this first call fills the empty labels and boxes and
        // hides the view that does not apply.
        update();
    }

    CrossPostController& controller() { return *m_controller; }

private:
    // Takes the place of QWidget::close() inside this class: it ends the surrounding overlay, if
    // there is one, and can then open another page. Without a location it only closes.
    void close(std::optional<QString> thenGo = std::nullopt) {
        ProviderContainer& container = m_container;
        if (ModalOverlay* sheet = ModalOverlay::of(this))
            sheet->finish({});
        if (thenGo) {
            const QString location = *thenGo;
            // The zero timer puts the navigation off until control is back in the event loop, when
            // the click handler that closed the sheet has returned. The lambda holds the container
            // and a copy of the location but not `this`, as the view may be gone by then. If no
            // router is available, nothing is opened.
            QTimer::singleShot(0, [&container, location] {
                if (const auto router = readOr(container, routerProvider, std::shared_ptr<Router>()))
                    (void)router->push(location);
            });
        }
    }

    void buildHeader(QVBoxLayout& column) {
        auto* header = new QHBoxLayout;
        header->addWidget(
            new SectionLabel(QStringLiteral("LIST THIS PIECE"), theme::color(theme::Role::Accent), this), 1);
        // The button shows just an icon, so its name for screen readers and its tooltip are set by
        // hand.
        auto* close = new QPushButton(this);
        close->setObjectName(QStringLiteral("crossPostClose"));
        close->setAccessibleName(QStringLiteral("Close"));
        close->setToolTip(QStringLiteral("Close"));
        close->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::Text), 20));
        theme::setVariant(*close, QStringLiteral("text"));
        // The local button is also called `close`, hence the explicit this-> to reach the method.
        connect(close, &QPushButton::clicked, this, [this] { this->close(); });
        header->addWidget(close);
        column.addLayout(header);
    }

    void buildChips(QVBoxLayout& column) {
        // The chips wrap onto a second line in a narrow sheet.
        auto* holder = new QWidget(this);
        auto* row = new FlowLayout(holder, theme::spacing::sm);
        row->setContentsMargins(0, 0, 0, 0);
        for (const ListingVenue& venue : listingVenues()) {
            auto* chip = new Chip(venue.label, QStringLiteral("crossPostVenue_") + venue.key, holder);
            // A copy for the click handler, so that it does not depend on the loop's reference.
            const QString key = venue.key;
            connect(chip, &QPushButton::clicked, this, [this, key] { m_controller->chooseVenue(key); });
            row->addWidget(chip);
            // The chips are kept in the order of listingVenues(); update() pairs the two by
            // position.
            m_venueChips.append(chip);
        }
        column.addWidget(holder);
    }

    // Builds the view for listing in The Case: privacy note, availability switch, unmet
    // requirements, and the asking details with the save button. The texts that depend on state
    // stay empty here and are set by update().
    void buildCaseView(QVBoxLayout& column) {
        m_caseView = new QWidget(this);
        m_caseView->setObjectName(QStringLiteral("crossPostCaseView"));
        auto* outer = new QVBoxLayout(m_caseView);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(theme::spacing::md);
        auto* panel = new GlassPanel(m_caseView);
        auto* body = new QWidget(panel);
        panel->setChild(body);
        auto* inner = new QVBoxLayout(body);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(theme::spacing::md);
        inner->addWidget(mutedNote(kPrivacy, body, QStringLiteral("crossPostPrivacy")));

        auto* switchRow = new QHBoxLayout;
        auto* titles = new QVBoxLayout;
        m_availableTitle = themedLabel(QString(), theme::uiFont(15, QFont::DemiBold), theme::Role::Text, body,
                                       QStringLiteral("crossPostAvailableTitle"));
        titles->addWidget(m_availableTitle);
        titles->addWidget(mutedNote(QStringLiteral("Listed in The Case for signed-in members."), body));
        switchRow->addLayout(titles, 1);
        m_available = new ToggleSwitch(QStringLiteral("Available"), body);
        m_available->setObjectName(QStringLiteral("crossPostAvailable"));
        // The toggle is a request to the controller. What the switch finally shows is decided by
        // the controller's state at the next update().
        connect(m_available, &QAbstractButton::toggled, this,
                [this](bool on) { m_controller->setAvailable(on); });
        switchRow->addWidget(m_available, 0, Qt::AlignVCenter);
        inner->addLayout(switchRow);

        // Makes one line that names an unmet requirement and a button leading to the page where it
        // can be met. The helper itself captures by reference and must not outlive this method;
        // the click handler inside it lives on and therefore copies `location`.
        const auto requirement = [&](const QString& key, const QString& text, const QString& button,
                                     const QString& buttonKey, std::function<QString()> location) {
            auto* row = new QWidget(body);
            row->setObjectName(key);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(themedLabel(text, theme::uiFont(13), theme::Role::Error, row), 1);
            auto* open = new QPushButton(button, row);
            open->setObjectName(buttonKey);
            open->setAccessibleName(button);
            theme::setVariant(*open, QStringLiteral("text"));
            // The location is worked out at the click, not while building, so it is based on the
            // controller's item at that moment. It is computed before close() begins to take the
            // sheet down.
            connect(open, &QPushButton::clicked, this, [this, location] {
                m_container.read(hapticsProvider)->selectionClick();
                close(location());
            });
            line->addWidget(open);
            inner->addWidget(row);
            return row;
        };
        // The line is built whether or not a photo is missing, and update() shows or hides it. For
        // an item with id k1 the button leads to /vault/k1/photos.
        m_needPhoto = requirement(
            QStringLiteral("crossPostNeedPhoto"),
            QStringLiteral("Add your own photo of this piece to list it."), QStringLiteral("Open photos"),
            QStringLiteral("crossPostOpenPhotos"), [this] {
                return QStringLiteral("/vault/") + m_controller->item().id + QStringLiteral("/photos");
            });
        m_needPublic = requirement(QStringLiteral("crossPostNeedPublic"),
                                   QStringLiteral("Your profile must be public to list a piece."),
                                   QStringLiteral("Open settings"), QStringLiteral("crossPostOpenSettings"),
                                   [] { return QStringLiteral("/profile/settings"); });
        m_soldLine =
            themedLabel(QStringLiteral("A sold piece cannot be listed as available."), theme::uiFont(13),
                        theme::Role::Error, body, QStringLiteral("crossPostSoldLine"));
        inner->addWidget(m_soldLine);

        // Holds the details that make sense only for an available piece, so that update() can hide
        // them with one call.
        m_availableBox = new QWidget(body);
        auto* box = new QVBoxLayout(m_availableBox);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(theme::spacing::sm);
        box->addWidget(new SectionLabel(QStringLiteral("AVAILABLE FOR"), m_availableBox));
        auto* kinds = new QHBoxLayout;
        const std::pair<const char*, const char*> kindChoices[] = {
            {"sell", "Sell"}, {"trade", "Trade"}, {"both", "Both"}};
        for (const auto& [kind, label] : kindChoices) {
            // The object name does double duty: update() compares it with "crossPostKind_" plus
            // the controller's kind to find the selected chip. The prefix must be the same in both
            // places.
            auto* chip =
                new Chip(QString::fromLatin1(label),
                         QStringLiteral("crossPostKind_") + QString::fromLatin1(kind), m_availableBox);
            const QString value = QString::fromLatin1(kind);
            connect(chip, &QPushButton::clicked, this, [this, value] { m_controller->setAskKind(value); });
            kinds->addWidget(chip);
            m_kindChips.append(chip);
        }
        kinds->addStretch(1);
        box->addLayout(kinds);
        auto* priceRow = new QHBoxLayout;
        // This field and the one in the other view edit the same controller price, so an amount
        // typed in one appears in the other after a change of venue. The currency boxes are paired
        // in the same way.
        m_askPrice =
            priceField(QStringLiteral("crossPostAskPrice"), QStringLiteral("Ask price"), m_availableBox);
        // textEdited is sent for the member's typing and not for setText(), so a write-back from
        // the controller does not return as an edit.
        connect(m_askPrice, &QLineEdit::textEdited, this,
                [this](const QString& t) { m_controller->setPriceText(t); });
        priceRow->addWidget(m_askPrice, 1);
        m_askCurrency = currencyBox(QStringLiteral("crossPostAskCurrency"), m_availableBox);
        // textActivated reports a choice made by the member; filling the box or setting its
        // current entry from code does not send it.
        connect(m_askCurrency, &QComboBox::textActivated, this,
                [this](const QString& c) { m_controller->setCurrency(c); });
        priceRow->addWidget(m_askCurrency);
        box->addLayout(priceRow);
        m_askNote = new QPlainTextEdit(m_availableBox);
        m_askNote->setObjectName(QStringLiteral("crossPostAskNote"));
        m_askNote->setAccessibleName(QStringLiteral("Public listing note"));
        m_askNote->setPlaceholderText(
            QStringLiteral("Condition, trade interests, or anything a buyer should know."));
        // Tab moves on to the next control instead of entering a tab character in the note.
        m_askNote->setTabChangesFocus(true);
        // Room for three lines of text plus a margin above and below: a line spacing of 16 pixels,
        // for example, gives 48 and twice the medium spacing. The height is worked out once, from
        // the font at build time.
        m_askNote->setFixedHeight(QFontMetrics(m_askNote->font()).lineSpacing() * 3 + 2 * theme::spacing::md);
        // QPlainTextEdit has no signal for typing alone; textChanged is also sent for changes made
        // by code. So the places that write the note block its signals, and this handler can treat
        // what it receives as the member's input.
        connect(m_askNote, &QPlainTextEdit::textChanged, this, [this] {
            const QString typed = m_askNote->toPlainText();
            m_controller->setAskNote(typed);
            // The controller may keep something other than what was typed, and its version wins.
            // The comparison uses `typed` and not the field, because a change signal during
            // setAskNote() may already have rewritten the field.
            if (m_controller->askNote() != typed) {
                const QSignalBlocker quiet(m_askNote);
                m_askNote->setPlainText(m_controller->askNote());
                // setPlainText() puts the caret at the start, so it is moved to the end to let the
                // member continue typing.
                m_askNote->moveCursor(QTextCursor::End);
            }
        });
        box->addWidget(themedLabel(QStringLiteral("Public listing note"), theme::uiFont(12),
                                   theme::Role::MutedText, m_availableBox));
        box->addWidget(m_askNote);
        inner->addWidget(m_availableBox);
        outer->addWidget(panel);

        m_caseButton = new QPushButton(m_caseView);
        m_caseButton->setObjectName(QStringLiteral("crossPostSave"));
        // The click handler cannot wait for a coroutine, so the save runs detached, under a label
        // that names the task.
        connect(m_caseButton, &QPushButton::clicked, this,
                [this] { runDetached(m_controller->save(), QStringLiteral("case listing save")); });
        outer->addWidget(m_caseButton);
        column.addWidget(m_caseView);
    }

    // Builds the view shared by the venues other than The Case: the sale terms on top, and below
    // them the generated title and body with their copy buttons. Edits to the terms reach the
    // texts through the controller and the next update().
    void buildSellView(QVBoxLayout& column) {
        m_sellView = new QWidget(this);
        m_sellView->setObjectName(QStringLiteral("crossPostSellView"));
        auto* outer = new QVBoxLayout(m_sellView);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(theme::spacing::md);
        auto* panel = new GlassPanel(m_sellView);
        auto* body = new QWidget(panel);
        panel->setChild(body);
        auto* inner = new QVBoxLayout(body);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(theme::spacing::sm);
        auto* priceRow = new QHBoxLayout;
        m_price = priceField(QStringLiteral("crossPostPrice"), QStringLiteral("Asking price"), body);
        connect(m_price, &QLineEdit::textEdited, this,
                [this](const QString& t) { m_controller->setPriceText(t); });
        priceRow->addWidget(m_price, 1);
        m_currency = currencyBox(QStringLiteral("crossPostCurrency"), body);
        connect(m_currency, &QComboBox::textActivated, this,
                [this](const QString& c) { m_controller->setCurrency(c); });
        priceRow->addWidget(m_currency);
        inner->addLayout(priceRow);
        m_shipping = field(QStringLiteral("crossPostShipping"), QStringLiteral("Shipping"), body);
        connect(m_shipping, &QLineEdit::textEdited, this,
                [this](const QString& t) { m_controller->setShipping(t); });
        inner->addWidget(m_shipping);
        m_payment = field(QStringLiteral("crossPostPayment"), QStringLiteral("Payment"), body);
        connect(m_payment, &QLineEdit::textEdited, this,
                [this](const QString& t) { m_controller->setPayment(t); });
        inner->addWidget(m_payment);
        auto* tradesRow = new QHBoxLayout;
        m_tradesTitle = themedLabel(QString(), theme::uiFont(14), theme::Role::Text, body,
                                    QStringLiteral("crossPostTradesTitle"));
        tradesRow->addWidget(m_tradesTitle, 1);
        m_trades = new ToggleSwitch(QStringLiteral("Trades welcome"), body);
        m_trades->setObjectName(QStringLiteral("crossPostTrades"));
        connect(m_trades, &QAbstractButton::toggled, this, [this](bool on) { m_controller->setTrades(on); });
        tradesRow->addWidget(m_trades);
        inner->addLayout(tradesRow);
        m_notes = field(QStringLiteral("crossPostNotes"), QStringLiteral("Anything to add"), body);
        // Replaces the placeholder that field() took from the label with an example; the
        // accessible name remains "Anything to add".
        m_notes->setPlaceholderText(QStringLiteral("Includes original pouch, sharpened once\u2026"));
        connect(m_notes, &QLineEdit::textEdited, this,
                [this](const QString& t) { m_controller->setNotes(t); });
        inner->addWidget(m_notes);
        outer->addWidget(panel);

        // Builds one caption, copy button and text. It returns the three widgets as nested pairs,
        // the frame first, because update() needs to reach each of them later.
        const auto copyBlock = [&](const QString& block, const QString& caption) {
            auto* frame = new QWidget(m_sellView);
            // Only the first letter of the caption stays a capital: "TITLE" becomes "T" plus
            // "itle", which makes crossPostTitleBlock.
            frame->setObjectName(QStringLiteral("crossPost") + caption.left(1) + caption.mid(1).toLower() +
                                 QStringLiteral("Block"));
            auto* col = new QVBoxLayout(frame);
            col->setContentsMargins(0, 0, 0, 0);
            col->setSpacing(theme::spacing::xs);
            auto* head = new QHBoxLayout;
            head->addWidget(new SectionLabel(caption, frame), 1);
            auto* copy = new QPushButton(frame);
            copy->setObjectName(QStringLiteral("crossPostCopy_") + block);
            copy->setAccessibleName(QStringLiteral("Copy the ") + block);
            theme::setVariant(*copy, QStringLiteral("text"));
            // The view passes the block's name and a way to write to the clipboard; the controller
            // supplies the text. `block` is copied since the handler outlives this call.
            connect(copy, &QPushButton::clicked, this, [this, block] {
                m_controller->copy(block,
                                   [](const QString& text) { QGuiApplication::clipboard()->setText(text); });
            });
            head->addWidget(copy);
            col->addLayout(head);
            auto* text = themedLabel(QString(), theme::monoFont(12), theme::Role::Text, frame,
                                     QStringLiteral("crossPostText_") + block);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            // A QLabel left to itself guesses whether its text is rich text. Plain text makes sure
            // that something like <b> in a note is shown as typed, just as it would be copied.
            text->setTextFormat(Qt::PlainText);
            col->addWidget(text);
            outer->addWidget(frame);
            return std::pair{frame, std::pair{copy, text}};
        };
        auto title = copyBlock(QStringLiteral("title"), QStringLiteral("TITLE"));
        m_titleBlock = title.first;
        m_copyTitle = title.second.first;
        m_titleText = title.second.second;
        auto bodyBlock = copyBlock(QStringLiteral("body"), QStringLiteral("BODY"));
        m_bodyBlock = bodyBlock.first;
        m_copyBody = bodyBlock.second.first;
        m_bodyText = bodyBlock.second.second;
        column.addWidget(m_sellView);
    }

    // Brings one currency box in line with the controller. The list of choices must not be empty,
    // as its first entry is read when the counts agree.
    void fillCurrencies(QComboBox* box) {
        const QStringList choices = m_controller->currencyChoices();
        const QSignalBlocker quiet(box);
        // The entries are rebuilt only when their count or first entry differs, not after each
        // keystroke. On the first call the box has no entries, so the counts differ and the first
        // entries are not compared.
        if (box->count() != choices.size() || box->itemText(0) != choices.front()) {
            box->clear();
            box->addItems(choices);
        }
        // The box is not editable, so this selects the entry with that text and changes nothing if
        // there is none. The controller's currency therefore has to be among its choices.
        box->setCurrentText(m_controller->currency());
    }

    // Writes the controller's whole state into the widgets. The name hides QWidget::update(), so a
    // call inside this class refreshes the contents and is not a repaint request. It can run at
    // any time after construction, and running it twice in a row has no further effect.
    void update() {
        CrossPostController& c = *m_controller;
        const ListingVenue& venue = c.currentVenue();
        for (int i = 0; i < m_venueChips.size(); ++i)
            m_venueChips[i]->setSelected(listingVenues()[std::size_t(i)].key == venue.key);
        m_hint->setText(venue.hint);
        // The key "case" selects the listing view; the other venues share the second view and
        // differ in the hint and the blocks they show.
        const bool caseView = venue.key == u"case";
        m_caseView->setVisible(caseView);
        m_sellView->setVisible(!caseView);

        {
            // setChecked() sends toggled when the state changes. Unblocked, that would call
            // setAvailable() as though the member had moved the switch.
            const QSignalBlocker quiet(m_available);
            m_available->setChecked(c.available());
        }
        m_available->setEnabled(c.switchEnabled());
        m_availableTitle->setText(c.available() ? QStringLiteral("Available") : QStringLiteral("Not listed"));
        // The requirement lines follow the photo and the profile alone, so they can show while the
        // switch is off and explain what is still needed.
        m_needPhoto->setVisible(!c.ownPhoto());
        m_needPublic->setVisible(!c.profilePublic());
        // Shown for a sold piece that has no listing time; one that is sold but still has a
        // listing time does not get this line.
        m_soldLine->setVisible(c.sold() && !c.listedAt());
        m_availableBox->setVisible(c.available());
        for (Chip* chip : m_kindChips)
            chip->setSelected(chip->objectName() == QStringLiteral("crossPostKind_") + c.askKind());
        setText(m_askPrice, c.priceText());
        setText(m_price, c.priceText());
        fillCurrencies(m_askCurrency);
        fillCurrencies(m_currency);
        // Compared first for the same reason as in setText(): writing equal text again would throw
        // the caret back to the start while the member types.
        if (m_askNote->toPlainText() != c.askNote()) {
            const QSignalBlocker quiet(m_askNote);
            m_askNote->setPlainText(c.askNote());
        }
        // No value means there is nothing to offer in the present state, and the button is hidden;
        // its old label does not matter then.
        const std::optional<CaseButton> button = c.caseButton();
        m_caseButton->setVisible(button.has_value());
        if (button) {
            m_caseButton->setText(button->label);
            m_caseButton->setAccessibleName(button->label);
            m_caseButton->setEnabled(button->enabled);
        }

        setText(m_shipping, c.shipping());
        setText(m_payment, c.payment());
        setText(m_notes, c.notes());
        {
            // Blocked like the availability switch, so that showing the stored choice does not
            // count as a new one.
            const QSignalBlocker quiet(m_trades);
            m_trades->setChecked(c.trades());
        }
        m_tradesTitle->setText(c.trades() ? QStringLiteral("Trades welcome") : QStringLiteral("Sale only"));
        // The listing texts are generated only when their view is on screen.
        if (!caseView) {
            const GeneratedListing texts = c.texts();
            m_titleBlock->setVisible(venue.titleBlock);
            m_bodyBlock->setVisible(venue.titleBlock);
            m_titleText->setText(texts.title);
            m_bodyText->setText(texts.body);
            // The controller names a single copied block, so at most one button reads "Copied":
            // copying the body turns the title's button back to "Copy". The accessible names set
            // at build time are not touched.
            const auto mark = [&](QPushButton* copy, const QString& block) {
                const bool copied = c.copiedBlock() == block;
                copy->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
                copy->setIcon(
                    makeIcon(copied ? Icon::Check : Icon::Link, theme::color(theme::Role::Accent), 16));
            };
            mark(m_copyTitle, QStringLiteral("title"));
            mark(m_copyBody, QStringLiteral("body"));
        }
    }

    ProviderContainer& m_container;
    // Owned through the Qt parent set in the constructor, so it is not deleted by hand.
    CrossPostController* m_controller;
    QList<Chip*> m_venueChips;
    QLabel* m_hint = nullptr;
    QWidget* m_caseView = nullptr;
    ToggleSwitch* m_available = nullptr;
    QLabel* m_availableTitle = nullptr;
    QWidget* m_needPhoto = nullptr;
    QWidget* m_needPublic = nullptr;
    QLabel* m_soldLine = nullptr;
    QWidget* m_availableBox = nullptr;
    QList<Chip*> m_kindChips;
    QLineEdit* m_askPrice = nullptr;
    QComboBox* m_askCurrency = nullptr;
    QPlainTextEdit* m_askNote = nullptr;
    QPushButton* m_caseButton = nullptr;
    QWidget* m_sellView = nullptr;
    QLineEdit* m_price = nullptr;
    QComboBox* m_currency = nullptr;
    QLineEdit* m_shipping = nullptr;
    QLineEdit* m_payment = nullptr;
    ToggleSwitch* m_trades = nullptr;
    QLabel* m_tradesTitle = nullptr;
    QLineEdit* m_notes = nullptr;
    QWidget* m_titleBlock = nullptr;
    QWidget* m_bodyBlock = nullptr;
    QPushButton* m_copyTitle = nullptr;
    QPushButton* m_copyBody = nullptr;
    QLabel* m_titleText = nullptr;
    QLabel* m_bodyText = nullptr;
};

} // namespace

// `container` is held by reference and `context` as a plain pointer until the sheet is done, so
// both must last that long. The piece and the options are moved on into the view.
QCoro::Task<void> CrossPostSheet::show(QWidget* context, ProviderContainer& container, Knife knife,
                                       std::optional<CaseListingValues> initialListing,
                                       std::optional<bool> profileIsPublic,
                                       std::function<void(const CaseListingValues&)> onListingChanged) {
    container.read(hapticsProvider)->selectionClick();
    // Created without a parent and handed to the bottom sheet below, which puts it on screen.
    auto* content = new CrossPostView(container, std::move(knife),
                                      {.initialListing = std::move(initialListing),
                                       .profileIsPublic = profileIsPublic,
                                       .onListingChanged = std::move(onListingChanged)});
    // The task ends when the sheet does, so a caller that awaits show() continues after the member
    // has finished with it.
    co_await showModalBottomSheet(context, content);
}

} // namespace dadav
