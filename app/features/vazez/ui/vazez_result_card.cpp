// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vazez/ui/vazez_result_card.h"

#include "core/config/app_config.h"
#include "core/theme/theme.h"
#include "shared/dadav_browser.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Reads the value as 0xAARRGGBB and keeps the alpha: 0x80FF0000 gives a half-transparent red.
QColor colourOf(std::uint32_t argb) {
    return QColor::fromRgba(argb);
}

QLabel* colouredLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
                      const QString& key = {}) {
    auto* label = new QLabel(text, parent);
    // Quote and identity texts end up in these labels, so markup characters in them are shown as
    // typed and not interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // A style sheet colour wins over the palette, so both get the same one. HexArgb writes
    // #AARRGGBB, which keeps a translucent colour translucent.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
    if (!key.isEmpty())
        label->setObjectName(key);
    return label;
}

// One price column in its dark rounded box.
QWidget* priceBlock(const VazezPriceColumn& column, const QString& key, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(key);
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector names the box by its key, so the background stays off the labels inside. It
    // matches only while the object name above is the same key.
    box->setStyleSheet(QStringLiteral("#%1 { background: rgba(0,0,0,0.35); border-radius: %2px; }")
                           .arg(key)
                           .arg(theme::radius::field));
    auto* column_ = new QVBoxLayout(box);
    column_->setContentsMargins(theme::spacing::md, theme::spacing::md, theme::spacing::md,
                                theme::spacing::md);
    column_->setSpacing(theme::spacing::xs);
    column_->addWidget(colouredLabel(column.label, theme::spaced(theme::monoFont(11, QFont::Bold), 1.2),
                                     colourOf(column.colour), box));
    // A column without a value still shows its text, but in grey instead of the normal text
    // colour.
    column_->addWidget(
        colouredLabel(column.value, theme::monoFont(24, QFont::Bold),
                      column.hasValue ? theme::color(theme::Role::Text) : colourOf(vazez_colour::kGrey), box,
                      key + QStringLiteral("Value")));
    auto* detail = colouredLabel(column.detail, theme::uiFont(12), colourOf(vazez_colour::kGrey), box,
                                 key + QStringLiteral("Detail"));
    // An empty detail is hidden, not left out: it takes no room, yet can still be found by its
    // key.
    detail->setVisible(!column.detail.isEmpty());
    column_->addWidget(detail);
    // Takes up spare height, so the texts stay at the top when a neighbouring box is taller.
    column_->addStretch(1);
    box->setAccessibleName(column.label + QStringLiteral(": ") + column.value);
    return box;
}

QString withoutScheme(const QString& address) {
    const QUrl url(address);
    return url.host() + (url.port() > 0 ? QStringLiteral(":") + QString::number(url.port()) : QString()) +
           url.path();
}

} // namespace

// Derived from the address itself, so the text on the link cannot drift from the page it opens.
QString VazezResultCard::extensionLabel() {
    return withoutScheme(extensionAddress());
}

QString VazezResultCard::extensionAddress() {
    QString site = AppConfig::current().siteUrl;
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site + QStringLiteral("/extension/install");
}

// Builds the whole card once, from top to bottom: the quote, identity and query become a card
// model, and optional rows are added only where the model carries their content. Nothing here
// keeps the quote or the model, so each button copies the callback and the values it needs. A
// callback may be left empty; its button then does nothing.
VazezResultCard::VazezResultCard(const VazezQuote& quote, const std::optional<VazezIdentity>& identity,
                                 const QString& queryText, Actions actions, QWidget* parent)
    : GlassPanel(parent) {
    setObjectName(QStringLiteral("vazezResultCard"));
    const VazezCardModel model = vazezCardModel(quote, identity, queryText);
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);

    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(theme::spacing::sm);
    // The stretch of 1 gives the header all spare width, which leaves the cached badge at its
    // natural size on the right.
    headerRow->addWidget(themedLabel(model.header, theme::uiFont(22, QFont::Bold), theme::Role::Text, body,
                                     QStringLiteral("vazezCardHeader")),
                         1);
    if (model.cached) {
        QLabel* cached =
            colouredLabel(vazez_card_text::kCached, theme::monoFont(10, QFont::Bold),
                          colourOf(vazez_colour::kCyan), body, QStringLiteral("vazezCardCached"));
        cached->setWordWrap(false);
        headerRow->addWidget(cached, 0, Qt::AlignTop);
    }
    column->addLayout(headerRow);

    if (!model.columns.empty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(theme::spacing::sm);
        // Equal stretch makes the columns equally wide. The index goes into the key, so the first
        // box is "vazezPriceColumn0" and its value label "vazezPriceColumn0Value".
        for (std::size_t i = 0; i < model.columns.size(); ++i)
            row->addWidget(
                priceBlock(model.columns[i], QStringLiteral("vazezPriceColumn") + QString::number(i), body),
                1);
        column->addLayout(row);
    }

    if (model.confidence) {
        const QColor tint = colourOf(model.confidenceColour);
        auto* chipRow = new QHBoxLayout;
        chipRow->setSpacing(theme::spacing::sm);
        QLabel* chip = colouredLabel(
            model.confidence->levelLabel.toUpper() + QStringLiteral(" \u00B7 ") + model.confidence->percent(),
            theme::monoFont(11, QFont::Bold), tint, body, QStringLiteral("vazezConfidenceChip"));
        chip->setWordWrap(false);
        // This replaces the style sheet set by colouredLabel, so the text colour has to be given
        // again. One tint serves all three parts: full for the text, 0.14 alpha for the fill and
        // 0.5 for the border.
        chip->setStyleSheet(
            QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: %4px; "
                           "padding: 2px 8px;")
                .arg(tint.name(), theme::withAlpha(tint, 0.14).name(QColor::HexArgb),
                     theme::withAlpha(tint, 0.5).name(QColor::HexArgb))
                .arg(theme::radius::chip));
        chipRow->addWidget(chip);
        // Created empty because shortening needs the metrics of the font that the label has only
        // once it is made.
        QLabel* reasons = colouredLabel(QString(), theme::uiFont(12), colourOf(vazez_colour::kGrey), body,
                                        QStringLiteral("vazezConfidenceReasons"));
        reasons->setWordWrap(false);
        // Cut to 420 pixels with an ellipsis at build time, and not measured again on resize; the
        // tooltip carries the full reasons.
        reasons->setText(reasons->fontMetrics().elidedText(model.confidence->reasons, Qt::ElideRight, 420));
        reasons->setToolTip(model.confidence->reasons);
        chipRow->addWidget(reasons, 1);
        column->addLayout(chipRow);
        // Nested in the confidence block, so this line needs a confidence as well as its own flag.
        if (model.memberEbayLine)
            column->addWidget(colouredLabel(vazez_card_text::kMemberEbay, theme::uiFont(13),
                                            colourOf(vazez_colour::kGreen), body,
                                            QStringLiteral("vazezMemberEbay")));
    }
    if (model.message)
        column->addWidget(colouredLabel(*model.message, theme::uiFont(13), colourOf(vazez_colour::kGrey),
                                        body, QStringLiteral("vazezCardMessage")));
    if (model.extensionHint) {
        column->addWidget(colouredLabel(vazez_card_text::kExtensionHint, theme::uiFont(13),
                                        colourOf(vazez_colour::kGrey), body,
                                        QStringLiteral("vazezExtensionHint")));
        // Taken when the card is built and copied into the handler, so a click opens the address
        // that matches the label shown.
        const QString address = extensionAddress();
        QPushButton* link =
            keyedButton(extensionLabel(), QStringLiteral("vazezExtensionLink"), QStringLiteral("text"), body);
        link->setIcon(makeIcon(Icon::OpenInNew, theme::color(theme::Role::Accent), 16));
        // With the card as context object, Qt drops the connection when the card is destroyed.
        connect(link, &QPushButton::clicked, this, [open = actions.openWeb, address] {
            if (open)
                open(address);
        });
        column->addWidget(link, 0, Qt::AlignLeft);
    }
    if (model.estimateNote) {
        auto* note = new QHBoxLayout;
        auto* icon = new QLabel(body);
        // Rendered for the screen's pixel ratio, so the 16-unit icon stays sharp on dense
        // displays.
        icon->setPixmap(iconPixmap(Icon::Error, colourOf(vazez_colour::kAmber), 16, devicePixelRatioF()));
        note->addWidget(icon, 0, Qt::AlignTop);
        note->addWidget(colouredLabel(*model.estimateNote, theme::uiFont(13), colourOf(vazez_colour::kAmber),
                                      body, QStringLiteral("vazezEstimateNote")),
                        1);
        column->addLayout(note);
    }
    if (model.watchersLine)
        column->addWidget(colouredLabel(QStringLiteral("\U0001F441 ") + *model.watchersLine,
                                        theme::uiFont(13), colourOf(vazez_colour::kGrey), body,
                                        QStringLiteral("vazezWatchers")));

    // "Listing" opens only an outside web address; anything else is not offered.
    const std::optional<QUrl> listing = model.storeUrl ? webAddress(*model.storeUrl) : std::nullopt;
    // Either button alone is enough for the row, and then fills it; together they share the width
    // equally.
    if (model.named || listing) {
        auto* row = new QHBoxLayout;
        row->setSpacing(theme::spacing::sm);
        if (model.named) {
            QPushButton* market =
                keyedButton(vazez_card_text::kOpenInMarket, QStringLiteral("vazezOpenInMarket"),
                            QStringLiteral("outlined"), body);
            // Both optionals are dereferenced here, so model.named has to imply that the quote
            // holds a brand and a model. They are copied because the quote belongs to the caller.
            connect(market, &QPushButton::clicked, this,
                    [open = actions.openInMarket, brand = *quote.brand, modelName = *quote.model] {
                        if (open)
                            open(brand, modelName);
                    });
            row->addWidget(market, 1);
        }
        if (listing) {
            QPushButton* store = keyedButton(vazez_card_text::kListing, QStringLiteral("vazezListing"),
                                             QStringLiteral("outlined"), body);
            store->setIcon(makeIcon(Icon::OpenInNew, theme::color(theme::Role::Accent), 16));
            // Hands on the address as parsed by webAddress, not the raw store text from the model.
            connect(store, &QPushButton::clicked, this,
                    [open = actions.openWeb, address = listing->toString()] {
                        if (open)
                            open(address);
                    });
            row->addWidget(store, 1);
        }
        column->addLayout(row);
    }
    // This button and the next do not depend on the model, so even a card without prices offers a
    // way on.
    QPushButton* correct =
        keyedButton(vazez_card_text::kCorrect, QStringLiteral("vazezCorrectIdentification"),
                    QStringLiteral("text"), body);
    correct->setIcon(makeIcon(Icon::EditOutlined, theme::color(theme::Role::Accent), 16));
    // The name is copied from the model, which goes away when the constructor ends.
    connect(correct, &QPushButton::clicked, this, [fix = actions.correct, name = model.correctionName] {
        if (fix)
            fix(name);
    });
    column->addWidget(correct, 0, Qt::AlignHCenter);
    QPushButton* another = keyedButton(vazez_card_text::kCheckAnother, QStringLiteral("vazezCheckAnother"),
                                       QStringLiteral("text"), body);
    connect(another, &QPushButton::clicked, this, [again = actions.checkAnother] {
        if (again)
            again();
    });
    column->addWidget(another, 0, Qt::AlignHCenter);
    // The finished body is handed to the panel last, with all its rows in place.
    setChild(body);
}

} // namespace dadav
