// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/ui/bill_of_sale_screen.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "data/pretty.h"
#include "desktop/files/ui/share_pdf.h"
#include "features/profile/profile_providers.h"
#include "features/reports/documents/document_pdf.h"
#include "features/vault/vault_providers.h"
#include "shared/ambient_glow.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows one item's bill of sale as a page and hands the same data to a PDF builder. The
// constructor listens to the item, the profile, the display currency and the rates; a change in
// one of them runs rebuild, which replaces the content with an error panel, a loading page or the
// preview. showPreview lays the document out with the free functions below and gives both share
// controls one handler, which starts share. m_sharing belongs to the screen and not to the page
// content, so a rebuild during a share can put the new controls into the busy state.
const QString kTitle = QStringLiteral("Bill of Sale");
const QString kAssembleFailed = QStringLiteral("Couldn't assemble the bill of sale.");

QLabel* muted(const QString& text, QWidget* parent) {
    return themedLabel(text, theme::monoFont(11), theme::Role::MutedText, parent);
}

// A frame one pixel high, coloured through its background. The style sheet turns the border off so
// that it can't take up that single pixel.
QFrame* rule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(theme::color(theme::Role::Line).name()));
    return line;
}

// An empty line to write on: `height` high with a thin rule along its bottom.
QWidget* writeInLine(int height, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* layout = new QVBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(rule(line));
    line->setFixedHeight(height);
    return line;
}

// A form line: a small caption in capitals, the value, and a rule below. Without a caption the
// label is left out and the accessible name is "Line", as for the second address line. The key
// names the value label so it can be found; blank lines pass none.
QWidget* labeledLine(const QString& caption, const QString& value, QWidget* parent, const QString& key = {}) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, theme::spacing::xs);
    layout->setSpacing(theme::spacing::xxs);
    if (!caption.isEmpty())
        layout->addWidget(muted(caption.toUpper(), box));
    auto* text = themedLabel(value, theme::uiFont(14), theme::Role::Text, box, key);
    // Keeps room to write on when the value is empty, as on the address and contact lines.
    text->setMinimumHeight(20);
    text->setAccessibleName(caption.isEmpty() ? QStringLiteral("Line") : caption);
    layout->addWidget(text);
    layout->addWidget(rule(box));
    return box;
}

// Returns the panel and hands its inner column back through body, with the heading already in it.
// The caller appends its rows to body and still has to place the panel in a layout.
GlassPanel* panel(const QString& heading, QWidget* parent, QVBoxLayout*& body) {
    auto* p = new GlassPanel(parent);
    auto* inner = new QWidget(p);
    body = new QVBoxLayout(inner);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(theme::spacing::sm);
    body->addWidget(new SectionLabel(heading, inner));
    p->setChild(inner);
    return p;
}

// Only the name can be filled in from data. The address and contact lines stay blank for
// handwriting, and the line without a caption carries the address on.
GlassPanel* partyCard(const QString& heading, const QString& name, const QString& key, QWidget* parent) {
    QVBoxLayout* body = nullptr;
    GlassPanel* card = panel(heading, parent, body);
    body->addWidget(labeledLine(QStringLiteral("Name"), name, card, key));
    body->addWidget(labeledLine(QStringLiteral("Address"), {}, card));
    body->addWidget(labeledLine({}, {}, card));
    body->addWidget(labeledLine(QStringLiteral("Contact"), {}, card));
    return card;
}

// The caption is shown in capitals but goes into the key and the accessible name as given. The key
// of the price row therefore depends on the currency, as in "billOfSaleRow-Sale price (GBP)".
QWidget* documentRow(const QString& caption, const QString& value, bool strong, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, theme::spacing::xs, 0, 0);
    outer->setSpacing(theme::spacing::xs);
    auto* line = new QHBoxLayout;
    line->setSpacing(theme::spacing::sm);
    auto* name = muted(caption.toUpper(), row);
    // The fixed width makes the values of all rows start in one column, however long their
    // captions are.
    name->setFixedWidth(120);
    line->addWidget(name, 0, Qt::AlignTop);
    auto* text = themedLabel(value, theme::uiFont(14, strong ? QFont::Bold : QFont::Normal),
                             theme::Role::Text, row, QStringLiteral("billOfSaleRow-") + caption);
    text->setAccessibleName(caption);
    line->addWidget(text, 1);
    outer->addLayout(line);
    outer->addWidget(rule(row));
    return row;
}

// Each caption stands below the blank line it belongs to: the signature first, then the printed
// name and date.
QWidget* signatureBlock(const QString& caption, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::spacing::xs);
    layout->addWidget(writeInLine(28, block));
    layout->addWidget(muted(caption, block));
    layout->addWidget(writeInLine(28, block));
    layout->addWidget(muted(QStringLiteral("PRINTED NAME & DATE"), block));
    return block;
}

} // namespace

QString billOfSaleSellerName(const std::optional<Me>& me) {
    return memberDocumentName(me);
}

QString billOfSaleFileName(const QString& itemId) {
    return QStringLiteral("dadav-bill-of-sale-") + itemId + QStringLiteral(".pdf");
}

QString billOfSaleSubject(const BillOfSaleData& data) {
    return QStringLiteral("Bill of Sale \u2014 ") + data.description;
}

// The container is held by reference and must outlive the screen. Options left empty are filled in
// here, so the later code calls todayUtc and buildPdf without checking them.
BillOfSaleScreen::BillOfSaleScreen(ProviderContainer& container, QString itemId, BillOfSaleOptions options,
                                   QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_itemId(std::move(itemId))
    , m_options(std::move(options))
    , m_haptics(readOr(container, hapticsProvider, std::shared_ptr<Haptics>())) {
    setObjectName(QStringLiteral("billOfSaleScreen"));
    if (!m_options.todayUtc)
        m_options.todayUtc = [] { return QDateTime::currentDateTimeUtc().date(); };
    if (!m_options.buildPdf)
        m_options.buildPdf = [](BillOfSaleData data, QString issued, QString seller) {
            return buildBillOfSalePdf(std::move(data), std::move(issued), std::move(seller));
        };
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    // The four providers hold different types, hence the generic lambda. It ignores the values
    // passed in because rebuild reads all four afresh.
    const auto follow = [this](const auto&, const auto&) { rebuild(); };
    m_container.listen(this, knifeProvider(m_itemId), follow);
    m_container.listen(this, meProvider, follow);
    m_container.listen(this, displayCurrencyProvider, follow);
    m_container.listen(this, currencyRatesProvider, follow);
    // Builds the first page at once, without waiting for a provider to change.
    rebuild();
}

BillOfSaleScreen::~BillOfSaleScreen() = default;

void BillOfSaleScreen::rebuild() {
    // The error and loading pages have no share controls. Clearing the pointers first means that a
    // share still running finds null there, and not the controls of the page being replaced.
    m_shareAction = nullptr;
    m_shareButton = nullptr;
    // This sets m_content to the new page, so it has to run before m_content is read below.
    QVBoxLayout* layout = replacePageContent(m_content, *m_layout, this);
    QWidget* content = m_content;

    const auto item = m_container.read(knifeProvider(m_itemId));
    const auto me = m_container.read(meProvider);
    const auto currency = m_container.read(displayCurrencyProvider);
    const auto rates = m_container.read(currencyRatesProvider);
    // Errors are looked for before missing values, so a failed profile or rate shows the panel
    // even while the item is still loading.
    std::exception_ptr error = firstError(item, me, currency, rates);
    if (error) {
        // The bar on this page has a title but no share action, since there is no document to
        // share.
        layout->addWidget(new FrostedAppBar(kTitle, content));
        addErrorPanel(*layout, m_container,
                      {.error = error,
                       .onRetry =
                           [this] {
                               // All four sources are loaded again, whichever failed. The
                               // listeners set up in the constructor then bring the results back
                               // through rebuild.
                               m_container.invalidate(knifeProvider(m_itemId));
                               m_container.invalidate(meProvider);
                               m_container.invalidate(displayCurrencyProvider);
                               m_container.invalidate(currencyRatesProvider);
                           },
                       .message = kAssembleFailed},
                      QStringLiteral("billOfSaleError"), content);
        return;
    }
    // The profile is left out of this test on purpose: while it loads, the preview appears with a
    // blank seller line, and its listener rebuilds the page when it arrives. The item, currency
    // and rates are needed to work out the document at all.
    if (!item.hasValue() || !currency.hasValue() || !rates.hasValue()) {
        addCentredLoading(*layout, content, QStringLiteral("billOfSaleLoading"));
        return;
    }
    // The three dereferences rely on the hasValue checks just above.
    const BillOfSaleData data =
        buildBillOfSale(*item.valueOrNull(), *currency.valueOrNull(), *rates.valueOrNull());
    // The provider's value is itself an optional, so a finished load can still mean no profile.
    // That case and a pending load both end up as nullopt here.
    const std::optional<Me> profile = me.hasValue() ? *me.valueOrNull() : std::nullopt;
    // The date is taken at each rebuild and passed on as text, so the preview and a PDF shared
    // from it carry the same one, for example "2026-03-09".
    showPreview(data, billOfSaleSellerName(profile), m_options.todayUtc().toString(Qt::ISODate));
}

// Fills the empty page that rebuild has just put in place, from top to bottom. The cast takes for
// granted that the page's layout is a QVBoxLayout.
void BillOfSaleScreen::showPreview(const BillOfSaleData& data, const QString& seller, const QString& issued) {
    QWidget* content = m_content;
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    auto* action = sharePdfAction(QStringLiteral("billOfSaleShareAction"), content);
    m_shareAction = action;
    auto* bar = new FrostedAppBar(kTitle, {.actions = {action}}, content);
    bar->setObjectName(QStringLiteral("billOfSaleAppBar"));
    layout->addWidget(bar);

    const auto [scroll, page, column] =
        documentScroll(QStringLiteral("billOfSaleBody"), theme::spacing::lg, content);
    // Leaves the page's background unpainted, so that what lies behind it can show through.
    page->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    column->addWidget(themedLabel(QStringLiteral("BILL OF SALE"), theme::monoFont(22, QFont::Bold),
                                  theme::Role::Text, page));
    QString subtitle = QStringLiteral("Issued ") + issued;
    // The sale date is printed as stored. Without one the line closes up, as in "Issued 2026-03-09
    // · All figures in EUR".
    if (data.soldAt && !data.soldAt->isEmpty())
        subtitle += QStringLiteral(" \u00B7 Sale dated ") + *data.soldAt;
    subtitle += QStringLiteral(" \u00B7 All figures in ") + data.currency;
    auto* sub = muted(subtitle, page);
    sub->setObjectName(QStringLiteral("billOfSaleSubtitle"));
    column->addWidget(sub);

    auto* parties = new QHBoxLayout;
    parties->setSpacing(theme::spacing::lg);
    parties->addWidget(partyCard(QStringLiteral("SELLER"), seller, QStringLiteral("billOfSaleSeller"), page),
                       1, Qt::AlignTop);
    // A sale without a recorded buyer leaves the name line blank, to be filled in by hand.
    parties->addWidget(partyCard(QStringLiteral("BUYER"), data.buyerName.value_or(QString()),
                                 QStringLiteral("billOfSaleBuyer"), page),
                       1, Qt::AlignTop);
    column->addLayout(parties);

    QVBoxLayout* itemBody = nullptr;
    GlassPanel* itemPanel = panel(QStringLiteral("ITEM SOLD"), page, itemBody);
    // An empty text counts as missing, so serial number, condition and sales channel get no row
    // with a blank value. Description, category and price are added without this test.
    const auto shown = [](const std::optional<QString>& text) { return text && !text->isEmpty(); };
    itemBody->addWidget(documentRow(QStringLiteral("Description"), data.description, false, itemPanel));
    itemBody->addWidget(documentRow(QStringLiteral("Category"), pretty(data.category), false, itemPanel));
    if (shown(data.serialNumber))
        itemBody->addWidget(
            documentRow(QStringLiteral("Serial number"), *data.serialNumber, false, itemPanel));
    if (shown(data.condition))
        itemBody->addWidget(
            documentRow(QStringLiteral("Condition"), pretty(data.condition), false, itemPanel));
    if (shown(data.soldVia))
        itemBody->addWidget(documentRow(QStringLiteral("Sold via"), *data.soldVia, false, itemPanel));
    // Without a price the row still appears, with a run of underscores to write the amount on.
    itemBody->addWidget(documentRow(QStringLiteral("Sale price (") + data.currency + u')',
                                    data.price ? documentMoney(data.currency, *data.price)
                                               : QStringLiteral("________________"),
                                    true, itemPanel));
    // Both conditions are needed: an estimate without a price shows the underscores, and there
    // would be no figure for the note to explain.
    if (data.isEstimate && data.price) {
        auto* note = muted(
            QStringLiteral("No sale has been recorded, so this is the current estimated value. Amend it "
                           "to the agreed price before signing."),
            itemPanel);
        note->setObjectName(QStringLiteral("billOfSaleEstimateNote"));
        itemBody->addWidget(note);
    }
    column->addWidget(itemPanel);

    QVBoxLayout* termsBody = nullptr;
    GlassPanel* termsPanel = panel(QStringLiteral("TERMS"), page, termsBody);
    termsBody->addWidget(themedLabel(
        QStringLiteral(
            "The Seller confirms they are the lawful owner of the item described above and that it is free "
            "of any lien or encumbrance. The item is sold as-is, with no warranty express or implied except "
            "as written here. Ownership passes on receipt of payment in full. Both parties confirm the sale "
            "and ownership are lawful where they take place."),
        theme::uiFont(14), theme::Role::Text, termsPanel));
    termsBody->addWidget(muted(QStringLiteral("ADDITIONAL TERMS"), termsPanel));
    termsBody->addWidget(writeInLine(28, termsPanel));
    termsBody->addWidget(writeInLine(28, termsPanel));
    column->addWidget(termsPanel);

    auto* signatures = new QHBoxLayout;
    signatures->setSpacing(theme::spacing::lg);
    signatures->addWidget(signatureBlock(QStringLiteral("SELLER SIGNATURE"), page), 1);
    signatures->addWidget(signatureBlock(QStringLiteral("BUYER SIGNATURE"), page), 1);
    column->addLayout(signatures);
    column->addWidget(
        muted(QStringLiteral("This template is provided for record-keeping convenience and is not legal "
                             "advice. Parties are responsible for complying with all applicable laws."),
              page));

    auto* button = sharePdfButton(QStringLiteral("billOfSaleShare"), page);
    m_shareButton = button;
    column->addWidget(button);
    // Takes up the spare height, so a short document stays at the top and its rows don't spread
    // out.
    column->addStretch(1);

    // The lambda holds copies because data, issued and seller refer to values in rebuild that are
    // gone by the time of a click. The m_sharing test keeps the second control from starting
    // another share while one is running.
    const auto start = [this, data, issued, seller] {
        if (!m_sharing)
            runDetached(share(data, issued, seller), kBillOfSaleShareFailed);
    };
    connect(action, &QToolButton::clicked, this, start);
    connect(button, &QPushButton::clicked, this, start);
    setTabOrder(action, button);
    // If the page was rebuilt in the middle of a share, the new controls have to take over the
    // busy state.
    setSharing(m_sharing);
}

// The flag and the controls are changed together here, so the check in the click handler agrees
// with what the controls show.
void BillOfSaleScreen::setSharing(bool sharing) {
    m_sharing = sharing;
    setSharePdfBusy(m_shareAction, m_shareButton, sharing);
}

// The parameters are taken by value so that they live in the coroutine's frame across the wait;
// references could outlast what they point to.
QCoro::Task<void> BillOfSaleScreen::share(BillOfSaleData data, QString issued, QString seller) {
    // The build step owns copies of the builder and the texts, so it does not depend on the page
    // that was clicked. setBusy captures this and may be called only while the screen exists.
    PdfShare job{.name = billOfSaleFileName(m_itemId),
                 .subject = billOfSaleSubject(data),
                 .build = [build = m_options.buildPdf, data, issued = std::move(issued),
                           seller = std::move(seller)] { return build(data, issued, seller); },
                 .failedText = kBillOfSaleShareFailed,
                 .setBusy = [this](bool busy) { setSharing(busy); }};
    co_await buildAndSharePdf(*this, m_container, m_haptics, std::move(job));
}

} // namespace dadav
